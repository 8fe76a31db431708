/*
 * Crops RGB images, counts their colours and encodes them as PNG. An image passes through
 * filteredRows and compressed into the IDAT chunk, which stands between the header chunk and an
 * empty end chunk; appendChunk frames each of them, and writePng puts the finished bytes in a
 * file. The functions rely on samples holding width * height * 3 bytes and do not check it.
 */
#include "support/rgb_image.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string_view>

#include "support/temp_folder.h"

namespace {

// The cast keeps the low byte of each shift: 0x01020304 is appended as 1, 2, 3, 4.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: length, type, data and the CRC-32 of type and data.
void appendChunk(std::vector<std::uint8_t>& out, std::string_view type,
                 const std::vector<std::uint8_t>& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // Marks where the type begins, since the checksum covers type and data but not the length before
  // them.
  std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Each row with the filter byte 0 (none) in front of it.
std::vector<std::uint8_t> filteredRows(const RgbImage& image) {
  std::vector<std::uint8_t> rows;
  std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  // A 3 by 2 image takes (9 + 1) * 2 = 20 bytes.
  rows.reserve((stride + 1) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);
    auto row = image.samples.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y));
    rows.insert(rows.end(), row, row + static_cast<std::ptrdiff_t>(stride));
  }
  return rows;
}

std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& bytes) {
  // size goes in as the buffer's capacity and comes back as the compressed length, to which out is
  // then cut.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  // Only a buffer smaller than compressBound makes compress fail.
  compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

}  // namespace

std::uint32_t RgbImage::pixel(int x, int y) const {
  // In an image 3 wide, pixel (1, 1) starts at (1 * 3 + 1) * 3 = 12; the result is 0xRRGGBB.
  std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return static_cast<std::uint32_t>(samples[at]) << 16 | static_cast<std::uint32_t>(samples[at + 1]) << 8 |
         samples[at + 2];
}

RgbImage cropped(const RgbImage& image, int left, int top, int right, int bottom) {
  // right is clamped from the already clamped left, so it cannot fall below it: left 4 and right 9
  // in a width of 3 both become 3, which gives a width of 0 and not a negative one.
  left = std::clamp(left, 0, image.width);
  right = std::clamp(right, left, image.width);
  top = std::clamp(top, 0, image.height);
  bottom = std::clamp(bottom, top, image.height);
  RgbImage part{right - left, bottom - top, {}};
  part.samples.reserve(static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height) * 3);
  for (int y = top; y < bottom; ++y) {
    auto row = image.samples.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + left) * 3;
    part.samples.insert(part.samples.end(), row, row + static_cast<std::ptrdiff_t>(part.width) * 3);
  }
  return part;
}

std::size_t colourCount(const RgbImage& image) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) colours.insert(image.pixel(x, y));
  return colours.size();
}

std::vector<std::uint8_t> pngBytes(const RgbImage& image) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> png(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> header;
  appendBigEndian(header, static_cast<std::uint32_t>(image.width));
  appendBigEndian(header, static_cast<std::uint32_t>(image.height));
  // Bit depth 8, colour type 2 (truecolour), deflate, adaptive filtering, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", compressed(filteredRows(image)));
  appendChunk(png, "IEND", {});
  return png;
}

[[nodiscard]] Result<void> writePng(const std::filesystem::path& path, const RgbImage& image) {
  std::vector<std::uint8_t> bytes = pngBytes(image);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is buffered, so the check after it also sees a write that fails only
  // then; a failed open shows there too.
  out.close();
  if (!out) {
    std::string text = "PNG nicht geschrieben: ";
    text.append(pathText(path));
    return fail(Error{text});
  }
  return {};
}
