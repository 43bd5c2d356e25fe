#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// Bytes that no compressor or chunker finds structure in, the same for the
// same seed, so that a failing case can be run again as it was.
std::string randomBytes(size_t size, uint64_t seed);

}  // namespace testsupport
