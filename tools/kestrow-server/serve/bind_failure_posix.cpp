/*
 * Probes an address and port with a throwaway socket to learn why listening there fails. The name
 * is resolved for passive TCP use, each result gets a socket with SO_REUSEADDR, and the first bind
 * error ends the search.
 */
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serve/bind_failure.h"

namespace kestrow::server {

std::string bindFailureReason(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) return std::string("unknown address: ") + ::gai_strerror(lookup);

    std::string reason = "the address cannot be bound";
    // Results are tried in order; a socket that cannot be made only records its error, and the
    // next result is tried.
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        const int probe = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                                   candidate->ai_protocol);
        if (probe < 0) {
            reason = std::strerror(errno);
            continue;
        }
        // The same option the server sets, so that the probe fails exactly
        // where the server did.
        const int yes = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(probe, candidate->ai_addr, candidate->ai_addrlen) != 0) {
            reason = std::strerror(errno);
            ::close(probe);
            break;
        }
        ::close(probe);
    }
    ::freeaddrinfo(found);
    // When every result binds, this is the generic text or the last socket error.
    return reason;
}

}  // namespace kestrow::server
