/*
 * Keeps the low byte of each 64-bit Mersenne Twister output, seeded with `seed`.
 */
#include "support/random_bytes.h"

#include <random>

namespace testsupport {

std::string randomBytes(size_t size, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

}  // namespace testsupport
