#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

// One image of an icon as the notification area takes it: rows top to bottom, each pixel four
// bytes A, R, G, B (ARGB32 in network byte order).
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// The 32-bit images of an ICO file, in the file's order. PNG images are left out, and so are
// bitmaps of other depths or compressions. Fails when the file is damaged or has no such image.
[[nodiscard]] Result<std::vector<IconPixmap>> icoPixmaps(std::span<const std::uint8_t> ico);
