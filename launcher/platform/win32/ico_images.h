#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

// One image of an ICO file: its size in pixels and its bytes (a DIB or a PNG), as the icon
// calls take them.
struct IcoImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> bytes;
};

// The images of an ICO file. An error when the bytes are no ICO file or an image lies outside
// them, so that no icon call ever reads past the file.
[[nodiscard]] Result<std::vector<IcoImage>> icoImages(std::span<const std::uint8_t> ico);

// The image that scales best to a square of size pixels: the smallest at least that large,
// else the largest. images must not be empty.
const IcoImage& bestIcoImage(const std::vector<IcoImage>& images, int size);
