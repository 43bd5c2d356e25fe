// The pixels of a PNG file as a browser writes its screenshots: 8 bits per
// channel, RGB or RGBA, not interlaced. Enough to tell what a screenshot
// shows; no other PNG is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace servertest {

struct Rgb {
    uint8_t red, green, blue;
};

struct PngPixels {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;  // row by row

    // Pixels within `tolerance` of the color in each channel.
    size_t countNear(Rgb color, int tolerance) const;
};

// None when the file is missing or is no PNG of that kind.
std::optional<PngPixels> readPngPixels(const std::filesystem::path& file);

}  // namespace servertest
