/*
 * Reads the directory of an ICO file into a list of images and picks one of them for a wanted
 * size. The parser checks the header, then that the whole directory is there, then each entry's
 * range, and the first bad entry fails the whole file. The images are views into the caller's
 * bytes, which must outlive them.
 */
#include "platform/win32/ico_images.h"

#include <cstddef>
#include <string>

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

std::uint32_t little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  // The highest byte goes in first, so the bytes 2C 01 give 1 * 256 + 44 = 300.
  for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

// A stored width or height of 0 means 256 pixels.
int dimension(std::uint8_t stored) { return stored == 0 ? 256 : stored; }

}  // namespace

[[nodiscard]] Result<std::vector<IcoImage>> icoImages(std::span<const std::uint8_t> ico) {
  if (ico.size() < kHeaderSize || little(ico, 0, 2) != 0 || little(ico, 2, 2) != 1) {
    return fail("icon: not an ICO file");
  }
  std::size_t count = little(ico, 4, 2);
  if (count == 0) return fail("icon: the ICO file holds no image");
  if (ico.size() < kHeaderSize + count * kEntrySize)
    return fail("icon: the ICO file's directory is cut short");
  std::vector<IcoImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = kHeaderSize + i * kEntrySize;
    std::uint64_t length = little(ico, entry + 8, 4);
    std::uint64_t offset = little(ico, entry + 12, 4);
    // Both are 32-bit values widened to 64 bits, so the sum cannot wrap.
    if (length == 0 || offset + length > ico.size()) {
      std::string text = "icon: image ";
      text.append(std::to_string(i)).append(" lies outside the ICO file");
      return fail(text);
    }
    images.push_back({dimension(ico[entry]), dimension(ico[entry + 1]),
                      ico.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length))});
  }
  return images;
}

const IcoImage& bestIcoImage(const std::vector<IcoImage>& images, int size) {
  auto better = [size](const IcoImage& a, const IcoImage& b) {
    bool aFits = a.width >= size;
    bool bFits = b.width >= size;
    // Of widths 16, 32 and 48, a wanted 24 gives 32 and a wanted 64 gives 48.
    if (aFits != bFits) return aFits;
    return aFits ? a.width < b.width : a.width > b.width;
  };
  const IcoImage* best = &images.front();
  for (const IcoImage& image : images)
    if (better(image, *best)) best = &image;
  return *best;
}
