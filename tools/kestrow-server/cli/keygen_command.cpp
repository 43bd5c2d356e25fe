/*
 * Parses --out, has writeKeyPair create the pair there, and prints both file paths plus the base64
 * public key wrapped as the config.xml element a launcher reads.
 */
#include "cli/keygen_command.h"

#include "command/command_options.h"
#include "sign/package_signing.h"

namespace kestrow::server {

void runKeygen(const std::vector<std::string>& args, std::ostream& out) {
    const CommandOptions given(args, {"out"});
    const KeyFiles files = writeKeyPair(given.required("out"));
    out << "private key: " << files.privateKey.string()
        << " (keep it secret; only pack --sign-key reads it)\n"
        << "public key: " << files.publicKey.string() << "\n"
        << "launcher config.xml: <publickey>" << files.publicKeyBase64 << "</publickey>\n";
}

}  // namespace kestrow::server
