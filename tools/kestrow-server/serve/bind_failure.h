// Why an address and port cannot be listened on, for the one-line error of
// `serve`.
#pragma once

#include <string>

namespace kestrow::server {

// Tries to bind a socket to the address and port itself and returns the
// system's reason when that fails ("Address already in use"), or a general
// text when it works now.
std::string bindFailureReason(const std::string& address, int port);

}  // namespace kestrow::server
