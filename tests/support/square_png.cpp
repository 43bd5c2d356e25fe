/*
 * Builds a complete PNG in memory. It writes the signature and then three chunks, each made of the
 * big-endian data length, type, data, and a CRC-32 over type plus data. The image is 8-bit
 * greyscale, every pixel 0x80, and zlib compresses the rows.
 */
#include "support/square_png.h"

#include <zlib.h>

namespace testsupport {

std::string squarePng(uint32_t size) {
    const auto bigEndian = [](uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        return bigEndian(uint32_t(data.size())) + typed +
               bigEndian(uint32_t(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string raw;
    // Each row is a filter byte 0 followed by `size` pixels; size 2 gives six bytes: 0, 0x80,
    // 0x80, 0, 0x80, 0x80.
    for (uint32_t row = 0; row < size; ++row) raw += '\0' + std::string(size, '\x80');
    uLongf packedSize = compressBound(uLong(raw.size()));
    // compressBound is the most zlib can need, and compress sets packedSize to the true length,
    // which the resize below keeps.
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR",
                 bigEndian(size) + bigEndian(size) + std::string("\x08\x00\x00\x00\x00", 5)) +
           chunk("IDAT", packed) + chunk("IEND", "");
}

}  // namespace testsupport
