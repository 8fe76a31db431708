/*
 * Copies the virtual screen, which spans all monitors, into a bitmap in memory and repacks its
 * pixels as RGB samples. Three small owners release the GDI handles on every return, in the
 * reverse order of their creation, and a call that fails ends the capture with its Windows error.
 */
#include "win32/screen_capture.h"

#include "platform/win32/windows_api.h"
#include "platform/win32/windows_error.h"

namespace {

// A device context of the screen, given back when it goes.
class ScreenDC {
 public:
  ScreenDC() : dc_(GetDC(nullptr)) {}
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  ~ScreenDC() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

class MemoryDC {
 public:
  explicit MemoryDC(HDC like) : dc_(CreateCompatibleDC(like)) {}
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  ~MemoryDC() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

class OwnedBitmap {
 public:
  explicit OwnedBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  ~OwnedBitmap() {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }
  HBITMAP get() const { return bitmap_; }

 private:
  HBITMAP bitmap_;
};

}  // namespace

[[nodiscard]] Result<RgbImage> captureScreen() {
  // The origin is the main screen's top left corner, so left and top are negative when a monitor
  // lies left of it or above it.
  int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  ScreenDC screen;
  if (screen.get() == nullptr) return fail(windowsError("GetDC", GetLastError()));
  MemoryDC memory(screen.get());
  if (memory.get() == nullptr) return fail(windowsError("CreateCompatibleDC", GetLastError()));

  // Top-down rows of 32 bits a pixel: no padding, and blue, green, red, unused in each.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The bitmap owns the memory behind bits, which stays valid only until the bitmap is deleted.
  OwnedBitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (bitmap.get() == nullptr) return fail(windowsError("CreateDIBSection", GetLastError()));

  HGDIOBJ before = SelectObject(memory.get(), bitmap.get());
  BOOL copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), left, top, SRCCOPY);
  // Read before the next GDI call can replace it.
  DWORD error = GetLastError();
  // A bitmap still selected into a device context cannot be deleted, and bitmap goes before memory
  // does.
  SelectObject(memory.get(), before);
  if (!copied) return fail(windowsError("BitBlt", error));
  // GDI may batch its drawing: the copy must be finished before the pixels are read directly.
  GdiFlush();

  RgbImage image{width, height, {}};
  const auto* bgrx = static_cast<const std::uint8_t*>(bits);
  std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image.samples.reserve(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Pixel 1 lies in bytes 4 to 7: its samples come from bytes 6, 5 and 4, and byte 7 is dropped.
    image.samples.push_back(bgrx[i * 4 + 2]);
    image.samples.push_back(bgrx[i * 4 + 1]);
    image.samples.push_back(bgrx[i * 4]);
  }
  return image;
}
