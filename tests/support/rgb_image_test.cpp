// The screenshots' image helpers: the PNG form that viewers read back, and cropping.
#include "support/rgb_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// One parsed chunk; crc is the value stored in the file, which crcOf computes afresh for
// comparison.
struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
  std::uint32_t crc;
};

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The chunks after the signature, as a reader walks them; an empty list when one overruns.
std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  // Skips the 8 signature bytes, which the test compares by itself.
  std::size_t at = 8;
  // 12 is a chunk's frame: 4 bytes each of length, type and checksum. The header chunk with its 13
  // data bytes thus takes 25 and moves at from 8 to 33.
  while (at + 12 <= png.size()) {
    std::uint32_t length = bigEndian(png, at);
    if (at + 12 + length > png.size()) return {};
    auto data = png.begin() + static_cast<std::ptrdiff_t>(at + 8);
    chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4), data),
                      std::vector<std::uint8_t>(data, data + length), bigEndian(png, at + 8 + length)});
    at += 12 + length;
  }
  // Fewer than 12 leftover bytes end the loop short of the end, and count as damage too.
  return at == png.size() ? chunks : std::vector<Chunk>{};
}

std::uint32_t crcOf(const Chunk& c) {
  // The sum runs over type and then data in two calls, the second continuing from the first's
  // value.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(c.type.data()), static_cast<uInt>(c.type.size()));
  // A null buffer would restart the sum, and an empty vector may give one.
  if (!c.data.empty()) crc = crc32(crc, c.data.data(), static_cast<uInt>(c.data.size()));
  return static_cast<std::uint32_t>(crc);
}

// Three by two pixels, each of its own colour.
RgbImage sample() {
  RgbImage image{3, 2, {}};
  // The values 0, 13, ... 221 fit a byte and do not repeat, so a swapped or shifted sample shows.
  for (std::uint8_t i = 0; i < 18; ++i) image.samples.push_back(static_cast<std::uint8_t>(i * 13));
  return image;
}

TEST(RgbImage, ThePngHoldsTheHeaderAndTheRowsUnfiltered) {
  RgbImage image = sample();
  std::vector<std::uint8_t> png = pngBytes(image);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GE(png.size(), signature.size());
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));

  std::vector<Chunk> chunks = chunksOf(png);
  // Asserted, because the lines below index the chunks.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  for (const Chunk& c : chunks) EXPECT_EQ(c.crc, crcOf(c)) << c.type;
  EXPECT_EQ(chunks[2].crc, 0xAE426082u);  // IEND's, the same in every PNG file

  const std::vector<std::uint8_t> header = {0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0};
  EXPECT_EQ(chunks[0].data, header);
  EXPECT_TRUE(chunks[2].data.empty());

  // Two rows, each of a filter byte and 3 * 3 samples: 20 bytes.
  std::vector<std::uint8_t> rows(2 * (1 + 9));
  uLongf size = static_cast<uLongf>(rows.size());
  ASSERT_EQ(uncompress(rows.data(), &size, chunks[1].data.data(), static_cast<uLong>(chunks[1].data.size())),
            Z_OK);
  // More data than rows can hold makes uncompress fail; less shows in size, which it sets to the
  // inflated length.
  ASSERT_EQ(size, rows.size());
  std::vector<std::uint8_t> expected = {0};
  expected.insert(expected.end(), image.samples.begin(), image.samples.begin() + 9);
  expected.push_back(0);
  expected.insert(expected.end(), image.samples.begin() + 9, image.samples.end());
  EXPECT_EQ(rows, expected);
}

TEST(RgbImage, CroppingKeepsThePartInsideTheImage) {
  RgbImage image = sample();
  struct {
    const char* name;
    int left, top, right, bottom;
    int width, height;
    std::uint32_t first;  // the part's top left pixel
  } cases[] = {
      {"whole", 0, 0, 3, 2, 3, 2, image.pixel(0, 0)},
      {"inside", 1, 1, 3, 2, 2, 1, image.pixel(1, 1)},
      {"reaching past every edge", -5, -5, 50, 50, 3, 2, image.pixel(0, 0)},
      {"right of the image", 4, 0, 9, 2, 0, 2, 0},
      {"upside down", 2, 2, 1, 1, 0, 0, 0},
  };
  // "reaching past every edge" is clipped to [0, 3) x [0, 2). In "upside down" left and top stay
  // 2, and right and bottom are raised from 1 to 2, which leaves 0 by 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RgbImage part = cropped(image, c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(part.width, c.width);
    EXPECT_EQ(part.height, c.height);
    EXPECT_EQ(part.samples.size(), static_cast<std::size_t>(c.width * c.height * 3));
    // An empty part has no pixel to read, so first goes unchecked there.
    if (c.width * c.height > 0) {
      EXPECT_EQ(part.pixel(0, 0), c.first);
    }
  }
}

TEST(RgbImage, CountsTheColours) {
  RgbImage image = sample();
  // The 18 samples make six pixels, and no two pixels share a value.
  EXPECT_EQ(colourCount(image), 6u);
  // Four pixels of 7, 7, 7: 12 samples, one colour.
  RgbImage plain{2, 2, std::vector<std::uint8_t>(12, 7)};
  EXPECT_EQ(colourCount(plain), 1u);
  EXPECT_EQ(colourCount(RgbImage{}), 0u);
}

}  // namespace
