/*
 * Turns the 32-bit uncompressed images of an ICO file held in memory into top-down ARGB pixmaps,
 * in directory order. The directory's extent is checked first, then each entry's bytes are
 * located, and PNG images and other bitmap formats are passed over. A damaged entry fails the
 * whole call, and so does a file that leaves no pixmap. The helpers rely on this order, as the
 * number reader does not check bounds itself.
 */
#include "platform/posix/ico_pixmaps.h"

#include <cstddef>
#include <optional>
#include <string>

namespace {

constexpr std::size_t kFileHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::size_t kBitmapHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB
constexpr int kLargestSide = 256;

// The caller must have checked that at + size lies within bytes; size is at most 4. Going from the
// last byte down, 28 00 00 00 gives 40.
std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

// Four bytes are enough to tell the two formats apart: read as a bitmap's header size they would
// be over a billion.
bool isPng(std::span<const std::uint8_t> image) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G'};
  return image.size() >= sizeof kSignature &&
         std::equal(std::begin(kSignature), std::end(kSignature), image.begin());
}

std::string imageError(std::size_t index, const char* what) {
  std::string text = "Icon image ";
  text.append(std::to_string(index)).append(": ").append(what);
  return text;
}

// The image's bytes as the directory entry places them in the file.
[[nodiscard]] Result<std::span<const std::uint8_t>> imageBytes(std::span<const std::uint8_t> ico,
                                                               std::size_t index) {
  // Entry 2 starts at 6 + 2 * 16 = 38, with its size at 46 and its offset at 50.
  std::size_t entry = kFileHeaderSize + index * kDirectoryEntrySize;
  std::size_t size = littleEndian(ico, entry + 8, 4);
  std::size_t offset = littleEndian(ico, entry + 12, 4);
  // Comparing offset first keeps the subtraction from wrapping. In a file of 100 bytes, offset 90
  // leaves room for 10, so a size of 20 fails.
  if (offset > ico.size() || size > ico.size() - offset)
    return fail(imageError(index, "lies past the end of the file"));
  return ico.subspan(offset, size);
}

// A 32-bit bottom-up BGRA bitmap, turned top-down ARGB. The AND mask after the pixels is not
// needed: the alpha channel says the same. Other bitmaps give nothing.
[[nodiscard]] Result<std::optional<IconPixmap>> bitmapPixmap(std::span<const std::uint8_t> image,
                                                             std::size_t index) {
  if (image.size() < kBitmapHeaderSize || littleEndian(image, 0, 4) < kBitmapHeaderSize)
    return fail(imageError(index, "bitmap header cut short"));
  std::size_t headerSize = littleEndian(image, 0, 4);
  auto width = static_cast<std::int32_t>(littleEndian(image, 4, 4));
  auto doubleHeight = static_cast<std::int32_t>(littleEndian(image, 8, 4));
  std::uint32_t depth = littleEndian(image, 14, 2);
  std::uint32_t compression = littleEndian(image, 16, 4);
  // Decided before the size checks, so an unsupported bitmap is skipped whatever its dimensions.
  if (depth != 32 || compression != kUncompressed) return std::optional<IconPixmap>();
  // The height counts the colour rows and the mask rows; a negative one (top-down) has no place
  // in an icon.
  if (width <= 0 || width > kLargestSide || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
      doubleHeight / 2 > kLargestSide)
    return fail(imageError(index, "bitmap size out of range"));
  // A 32 by 32 icon states a height of 64, which gives 32 rows of 128 bytes, 4096 in all. Rows of
  // four-byte pixels need no padding.
  int height = doubleHeight / 2;
  std::size_t rowSize = static_cast<std::size_t>(width) * 4;
  std::size_t pixelBytes = rowSize * static_cast<std::size_t>(height);
  // Pixels start after the stated header size, which may exceed 40. Only the colour rows must be
  // present, not the mask.
  if (headerSize > image.size() || image.size() - headerSize < pixelBytes)
    return fail(imageError(index, "bitmap pixels cut short"));

  IconPixmap pixmap{width, height, std::vector<std::uint8_t>(pixelBytes)};
  std::span<const std::uint8_t> pixels = image.subspan(headerSize, pixelBytes);
  for (int row = 0; row < height; ++row) {
    // With 32 rows, output row 0 comes from stored row 31.
    std::span<const std::uint8_t> from =
        pixels.subspan(static_cast<std::size_t>(height - 1 - row) * rowSize, rowSize);
    std::uint8_t* to = pixmap.argb.data() + static_cast<std::size_t>(row) * rowSize;
    // Stored bytes 10 20 30 ff (blue, green, red, alpha) become ff 30 20 10.
    for (std::size_t x = 0; x < rowSize; x += 4) {
      to[x] = from[x + 3];
      to[x + 1] = from[x + 2];
      to[x + 2] = from[x + 1];
      to[x + 3] = from[x];
    }
  }
  return std::optional<IconPixmap>(std::move(pixmap));
}

}  // namespace

[[nodiscard]] Result<std::vector<IconPixmap>> icoPixmaps(std::span<const std::uint8_t> ico) {
  if (ico.size() < kFileHeaderSize || littleEndian(ico, 0, 2) != 0 || littleEndian(ico, 2, 2) != 1)
    return fail("Icon: not an ICO file");
  std::size_t count = littleEndian(ico, 4, 2);
  // The count has 16 bits, so the product stays below 1 MiB and cannot overflow.
  if (ico.size() < kFileHeaderSize + count * kDirectoryEntrySize) return fail("Icon: directory cut short");

  std::vector<IconPixmap> pixmaps;
  for (std::size_t index = 0; index < count; ++index) {
    Result<std::span<const std::uint8_t>> image = imageBytes(ico, index);
    if (!image) return fail(image.error());
    if (isPng(*image)) continue;
    Result<std::optional<IconPixmap>> pixmap = bitmapPixmap(*image, index);
    if (!pixmap) return fail(pixmap.error());
    if (*pixmap) pixmaps.push_back(std::move(**pixmap));
  }
  if (pixmaps.empty()) return fail("Icon: no 32-bit bitmap image");
  return pixmaps;
}
