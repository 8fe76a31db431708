#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.h"

// A picture of 8-bit red, green and blue samples, row after row from the top.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;  // 3 per pixel

  std::uint32_t pixel(int x, int y) const;
};

// The part of the image inside [left, right) x [top, bottom), clipped to the image.
RgbImage cropped(const RgbImage& image, int left, int top, int right, int bottom);

// How many different colours the image holds.
std::size_t colourCount(const RgbImage& image);

// The image as a PNG file: truecolour, 8 bits a sample, no interlace, rows unfiltered and
// compressed by zlib.
std::vector<std::uint8_t> pngBytes(const RgbImage& image);

[[nodiscard]] Result<void> writePng(const std::filesystem::path& path, const RgbImage& image);
