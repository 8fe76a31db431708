/*
 * Parses the bytes of trayIcon() by hand and checks them field by field. readIco splits the file
 * into one span per directory entry, and the test then walks these in order of falling size. The
 * 256-pixel image goes through pngPixels, which checks and inflates it; the smaller ones are read
 * in place as bitmaps. The spans point into the icon's bytes and copy nothing.
 */
#include "tray/tray_icon.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t little(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  // Starts at the highest byte, so the bytes 28 01 with size 2 give 0x01 << 8 | 0x28 = 296.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

std::uint32_t big(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

struct IconImage {
  int side;  // the directory's byte, 0 standing for 256
  int bitCount;
  std::span<const std::uint8_t> data;
};

// The ICO's directory, each image's data checked to lie inside the file.
std::vector<IconImage> readIco(std::span<const std::uint8_t> ico) {
  EXPECT_GE(ico.size(), 6u);
  EXPECT_EQ(little(ico, 0, 2), 0u);
  EXPECT_EQ(little(ico, 2, 2), 1u) << "not an icon";
  std::size_t count = little(ico, 4, 2);
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    // A 6-byte header, then 16 bytes per entry: entry 2 starts at 38.
    std::size_t at = 6 + 16 * i;
    std::size_t size = little(ico, at + 8, 4), offset = little(ico, at + 12, 4);
    EXPECT_LE(offset + size, ico.size());
    // EXPECT_LE only records the failure; without this return, subspan would be called out of
    // range.
    if (offset + size > ico.size()) return images;
    EXPECT_EQ(ico[at], ico[at + 1]) << "not square";
    images.push_back({ico[at], static_cast<int>(little(ico, at + 6, 2)), ico.subspan(offset, size)});
  }
  return images;
}

// The image rows of a PNG, after its chunks' CRCs and its header are checked.
std::string pngPixels(std::span<const std::uint8_t> png, std::uint32_t side) {
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return "no PNG signature";
  std::vector<std::uint8_t> compressed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::size_t length = big(png, at);
    std::string kind(png.begin() + at + 4, png.begin() + at + 8);
    std::span<const std::uint8_t> body = png.subspan(at + 8, length);
    // The CRC covers the chunk's kind and body but not its length field, hence the start at 4 and
    // the 4 extra bytes.
    uLong crc = crc32(0, png.data() + at + 4, static_cast<uInt>(length + 4));
    if (crc != big(png, at + 8 + length)) return "bad CRC in " + kind;
    if (kind == "IHDR" && (big(body, 0) != side || big(body, 4) != side || body[8] != 8 || body[9] != 6))
      return "not " + std::to_string(side) + " pixels of 8-bit RGBA";
    // The IDAT bodies together form one zlib stream, so they are joined before inflating.
    if (kind == "IDAT") compressed.insert(compressed.end(), body.begin(), body.end());
    at += 12 + length;
  }
  // Each row is a filter byte plus 4 bytes per pixel. The spare byte lets data one byte too long
  // show up in the returned size.
  std::string pixels(side * (1 + 4 * side) + 1, '\0');
  uLongf size = pixels.size();
  if (uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size, compressed.data(), compressed.size()) !=
      Z_OK)
    return "image data does not inflate";
  pixels.resize(size);
  return pixels;
}

}  // namespace

TEST(TrayIcon, HoldsTheSevenSizesTheLargestAsPng) {
  std::vector<IconImage> images = readIco(trayIcon());
  ASSERT_EQ(images.size(), 7u);
  const int sides[] = {256, 128, 64, 48, 32, 24, 16};
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::uint32_t side = sides[i];
    SCOPED_TRACE(side);
    EXPECT_EQ(images[i].side, side == 256 ? 0 : static_cast<int>(side));
    EXPECT_EQ(images[i].bitCount, 32);
    std::span<const std::uint8_t> data = images[i].data;
    if (side == 256) {
      // An error text from pngPixels fails here too, being far shorter than the 262400 bytes
      // expected.
      EXPECT_EQ(pngPixels(data, side).size(), side * (1 + 4 * side));
      continue;
    }
    // A BITMAPINFOHEADER of twice the height (the colours, then the AND mask), 32 bits, no
    // compression, followed by exactly those rows.
    ASSERT_GE(data.size(), 40u);
    EXPECT_EQ(little(data, 0, 4), 40u);
    EXPECT_EQ(little(data, 4, 4), side);
    EXPECT_EQ(little(data, 8, 4), 2 * side);
    EXPECT_EQ(little(data, 14, 2), 32u);
    EXPECT_EQ(little(data, 16, 4), 0u);
    // Mask rows are padded to 32 bits: 48 pixels take 8 bytes, 24 take 4.
    std::size_t maskRow = (side + 31) / 32 * 4;
    // Stops the test on a wrong size, as the reads below index up to the mask's middle row.
    ASSERT_EQ(data.size(), 40 + side * side * 4 + maskRow * side);
    // The corner lies outside the rounded square, the middle inside: the mask agrees with alpha.
    std::size_t mask = 40 + side * side * 4;
    std::size_t middle = side / 2 * side + side / 2;
    EXPECT_EQ(data[40 + 3], 0);
    EXPECT_EQ(data[mask] & 0x80, 0x80);
    EXPECT_EQ(data[40 + 4 * middle + 3], 255);
    // For side 24 this is row 12, byte 1, bit 0x08; a clear bit means the pixel is drawn.
    EXPECT_EQ(data[mask + side / 2 * maskRow + side / 2 / 8] & (0x80 >> side / 2 % 8), 0);
  }
}
