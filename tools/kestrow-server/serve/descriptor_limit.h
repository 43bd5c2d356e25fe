// The process's limit of open descriptors: every connection holds one.
#pragma once

#include <cstddef>

namespace kestrow::server {

// Raises the limit to the largest the system lets this process have and
// returns the limit now in force; 0 when it cannot be read.
size_t raiseDescriptorLimit();

}  // namespace kestrow::server
