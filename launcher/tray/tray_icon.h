#pragma once

#include <cstdint>
#include <span>

// The launcher's icon: the bytes of an ICO file with images of 256 (PNG), 128, 64, 48, 32, 24 and
// 16 pixels, made by tools/icon/make_icon.py and compiled into the program.
std::span<const std::uint8_t> trayIcon();
