/*
 * Checks a menu icon from its PNG header alone. readMenuIcon reads the first 24 bytes, compares
 * the first 16 with kPngStart and takes the width and height from the two fields after them.
 * themeFolder turns the size into the hicolor folder name, so 512 gives "512x512".
 */
#include "bundle/menu_icon.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "command/command_error.h"

namespace kestrow::server {

namespace {

constexpr int kSmallestIcon = 256;
// PNG signature, then the IHDR chunk's length (13) and type.
constexpr std::array<unsigned char, 16> kPngStart = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                     0,    0,   0,   13,  'I',  'H',  'D',  'R'};

// PNG stores its integers most significant byte first.
uint32_t bigEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

}  // namespace

std::string MenuIcon::themeFolder() const {
    return std::to_string(size) + "x" + std::to_string(size);
}

MenuIcon readMenuIcon(const std::filesystem::path& file) {
    if (!std::filesystem::is_regular_file(file))
        throw CommandError("the icon " + file.string() + " does not exist");
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 24> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    // A file shorter than 24 bytes also fails here, because gcount then falls short.
    if (in.gcount() != std::streamsize(header.size()) ||
        !std::equal(kPngStart.begin(), kPngStart.end(), header.begin()))
        throw CommandError("the icon " + file.string() + " is no PNG image");
    const uint32_t width = bigEndian(&header[16]);
    const uint32_t height = bigEndian(&header[20]);
    // A 300x300 icon passes and goes into the 300x300 folder, while 256x255 fails as not square.
    if (width != height || width < kSmallestIcon || width > 4096)
        throw CommandError("the icon " + file.string() + " is " + std::to_string(width) + "x" +
                           std::to_string(height) + "; it must be square, 256x256 or larger");
    return {file, static_cast<int>(width)};
}

}  // namespace kestrow::server
