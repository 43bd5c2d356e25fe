/*
 * Derives the cap on all connections together from the descriptor limit.
 */
#include "serve/connection_limits.h"

#include <algorithm>

namespace kestrow::server {

size_t connectionCapFor(size_t descriptorLimit) {
    if (descriptorLimit == 0) return 0;
    const size_t reserve = std::max(kDescriptorReserve, descriptorLimit / 4);
    // Example: 1024 gives reserve 256 and cap 768; 50 gives cap 1.
    return descriptorLimit > reserve ? descriptorLimit - reserve : 1;
}

}  // namespace kestrow::server
