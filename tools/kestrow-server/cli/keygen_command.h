// `kestrow-server keygen`: makes the publisher's Ed25519 key pair.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrow::server {

// Reads --out DIR and writes DIR/publisher.key and DIR/publisher.pub (see
// writeKeyPair), then tells on `out` where they are and the config.xml line
// that makes a launcher trust the key. Throws UsageError for a wrong command
// line, CommandError when the keys cannot be written.
void runKeygen(const std::vector<std::string>& args, std::ostream& out);

}  // namespace kestrow::server
