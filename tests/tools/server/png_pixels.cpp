/*
 * Reads an 8-bit, non-interlaced RGB or RGBA PNG into a flat, row-by-row list of RGB pixels so
 * tests can count colors in a screenshot. readPngPixels walks the chunks after the signature,
 * takes the size and color type from IHDR, joins every IDAT payload and inflates the result with
 * zlib. It then undoes each row's filter byte, using bigEndian for chunk fields and paeth for
 * filter 4. Alpha is decoded along with the other bytes but dropped when rows become Rgb values.
 */
#include "png_pixels.h"

#include <zlib.h>

#include <cstdlib>
#include <string>

#include "testkit/sandbox.h"

namespace servertest {

namespace {

// Reads four bytes from `at` as one unsigned big-endian number, the byte order PNG uses for
// lengths and sizes; e.g. bytes 00 00 01 2C give 300. The uint8_t casts stop a negative char from
// sign-extending into the high bits.
uint32_t bigEndian(const std::string& bytes, size_t at) {
    return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
           uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

// Paeth predictor: returns whichever neighbour lies closest to left + up - upLeft, preferring
// left, then up, on ties; e.g. left 10, up 20, upLeft 15 gives estimate 15 and distances 5, 5 and
// 0, so 15 wins.
uint8_t paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
              toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

}  // namespace

// Each channel is compared on its own, so a pixel counts only when all three differ by at most
// tolerance; tolerance 0 means an exact match and a negative tolerance counts nothing.
size_t PngPixels::countNear(Rgb color, int tolerance) const {
    size_t count = 0;
    for (const Rgb& pixel : pixels)
        if (std::abs(pixel.red - color.red) <= tolerance &&
            std::abs(pixel.green - color.green) <= tolerance &&
            std::abs(pixel.blue - color.blue) <= tolerance)
            ++count;
    return count;
}

std::optional<PngPixels> readPngPixels(const std::filesystem::path& file) {
    const std::string bytes = testsupport::readFile(file);
    // 33 bytes is the 8-byte signature plus one whole IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC), the least a usable file can hold.
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    PngPixels image;
    int channels = 0;
    std::string compressed;
    // A chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC, hence the step of 12 +
    // length; CRCs are not checked and chunks other than IHDR and IDAT are skipped.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = bigEndian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        // A declared length that runs past the end of the file rejects the whole image instead of
        // reading a truncated chunk.
        if (at + 12 + length > bytes.size()) return std::nullopt;
        const std::string data = bytes.substr(at + 8, length);
        if (type == "IHDR") {
            image.width = bigEndian(data, 0);
            image.height = bigEndian(data, 4);
            // IHDR holds width at 0, height at 4, bit depth at 8, color type at 9 and interlace
            // method at 12.
            const int depth = data[8], colorType = data[9], interlace = data[12];
            if (depth != 8 || interlace != 0 || (colorType != 2 && colorType != 6))
                return std::nullopt;
            channels = colorType == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            compressed += data;
        }
        at += 12 + length;
    }
    // No accepted IHDR was seen, so there is nothing to size the rows with.
    if (channels == 0) return std::nullopt;
    const size_t stride = size_t{image.width} * channels;
    // Each inflated row is one filter-type byte followed by stride bytes; e.g. width 2 in RGBA
    // gives stride 8 and 9 bytes per row.
    std::string raw((stride + 1) * image.height, '\0');
    uLongf rawSize = raw.size();
    // The inflated size must match exactly, so a stream missing rows fails too.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                   reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
        rawSize != raw.size())
        return std::nullopt;
    // Undo each row's filter against the row above.
    std::vector<uint8_t> previous(stride, 0), row(stride);
    image.pixels.reserve(size_t{image.width} * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        const auto* line = reinterpret_cast<const uint8_t*>(raw.data()) + y * (stride + 1);
        const int filter = line[0];
        for (size_t x = 0; x < stride; ++x) {
            // Bytes left of the first pixel, and the row above the first row (previous starts
            // zeroed), count as 0, as PNG filtering defines.
            const int left = x >= size_t(channels) ? row[x - channels] : 0;
            const int up = previous[x];
            const int upLeft = x >= size_t(channels) ? previous[x - channels] : 0;
            int predicted = 0;
            // Filter 0 and any unknown value add nothing and keep the stored byte.
            switch (filter) {
                case 1:
                    predicted = left;
                    break;
                case 2:
                    predicted = up;
                    break;
                case 3:
                    // Integer division floors the average, e.g. left 3 and up 4 predict 3.
                    predicted = (left + up) / 2;
                    break;
                case 4:
                    predicted = paeth(left, up, upLeft);
                    break;
                default:
                    break;
            }
            // The uint8_t cast wraps the sum modulo 256, as PNG filters require; row fills left to
            // right, so row[x - channels] is already decoded.
            row[x] = static_cast<uint8_t>(line[1 + x] + predicted);
        }
        for (size_t x = 0; x < stride; x += channels)
            image.pixels.push_back({row[x], row[x + 1], row[x + 2]});
        // The decoded row becomes the "up" row for the next line.
        previous = row;
    }
    return image;
}

}  // namespace servertest
