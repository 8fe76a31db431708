#pragma once

#include "base/error.h"
#include "support/rgb_image.h"

// What the screen shows now, the whole virtual screen.
[[nodiscard]] Result<RgbImage> captureScreen();
