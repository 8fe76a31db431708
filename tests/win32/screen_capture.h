#pragma once

#include "base/error.h"
#include "support/rgb_image.h"

// What the screen shows now, the whole virtual screen.
Result<RgbImage> captureScreen();
