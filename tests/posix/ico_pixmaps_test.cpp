// The ICO's bitmaps as the notification area takes them.
#include "platform/posix/ico_pixmaps.h"

#include <gtest/gtest.h>

#include <functional>

#include "tray/tray_icon.h"

namespace {

// Stores the lowest size bytes of the value, least significant first: 40 with size 4 becomes 28 00
// 00 00 in hex. The vector must already reach past the last byte written.
void putLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An ICO with one 2x2 32-bit bitmap: the bottom row blue and green, the top row red and white,
// each pixel with its own alpha.
std::vector<std::uint8_t> smallIco() {
  // File header, one directory entry, bitmap header, four pixels of 4 bytes, and a mask of two
  // rows padded to 4 bytes each: 86 bytes, all zero until set.
  std::vector<std::uint8_t> ico(6 + 16 + 40 + 16 + 8);
  putLittleEndian(ico, 2, 1, 2);
  putLittleEndian(ico, 4, 1, 2);
  ico[6] = 2;
  ico[7] = 2;
  putLittleEndian(ico, 12, 32, 2);           // bits per pixel
  putLittleEndian(ico, 14, 40 + 16 + 8, 4);  // the image's size: header, pixels, mask
  putLittleEndian(ico, 18, 22, 4);           // and where it begins
  std::size_t header = 22;
  putLittleEndian(ico, header, 40, 4);
  putLittleEndian(ico, header + 4, 2, 4);
  // An ICO's bitmap header counts the rows of pixels and mask together, so two rows are given as
  // 4.
  putLittleEndian(ico, header + 8, 4, 4);
  putLittleEndian(ico, header + 12, 1, 2);
  putLittleEndian(ico, header + 14, 32, 2);
  // B, G, R, A from the bottom row up.
  const std::uint8_t pixels[] = {0xff, 0, 0,    0x10, 0,    0xff, 0,    0x20,
                                 0,    0, 0xff, 0x30, 0xff, 0xff, 0xff, 0x40};
  // The pixels begin at 22 + 40 = 62. The 8 mask bytes after them stay zero.
  std::copy(std::begin(pixels), std::end(pixels), ico.begin() + 62);
  return ico;
}

}  // namespace

TEST(IcoPixmaps, BitmapsTurnTopDownAndArgb) {
  Result<std::vector<IconPixmap>> pixmaps = icoPixmaps(smallIco());
  ASSERT_TRUE(pixmaps) << pixmaps.error().text;
  ASSERT_EQ(pixmaps->size(), 1u);
  EXPECT_EQ((*pixmaps)[0].width, 2);
  EXPECT_EQ((*pixmaps)[0].height, 2);
  // The red pixel, stored in the last row as 00 00 ff 30, comes out first as 30 ff 00 00: the rows
  // swap places and the four bytes of each pixel are reversed.
  EXPECT_EQ((*pixmaps)[0].argb, (std::vector<std::uint8_t>{0x30, 0xff, 0, 0, 0x40, 0xff, 0xff, 0xff,  //
                                                           0x10, 0, 0, 0xff, 0x20, 0, 0xff, 0}));
}

TEST(IcoPixmaps, TheTrayIconGivesEveryBitmapAndLeavesOutThePng) {
  Result<std::vector<IconPixmap>> pixmaps = icoPixmaps(trayIcon());
  ASSERT_TRUE(pixmaps) << pixmaps.error().text;
  std::vector<int> sides;
  for (const IconPixmap& p : *pixmaps) {
    EXPECT_EQ(p.width, p.height);
    EXPECT_EQ(p.argb.size(), static_cast<std::size_t>(p.width * p.height * 4));
    sides.push_back(p.width);
  }
  EXPECT_EQ(sides, (std::vector<int>{128, 64, 48, 32, 24, 16}));
}

TEST(IcoPixmaps, DamagedFilesAreRefused) {
  struct Damage {
    const char* name;
    // Edits a valid 86-byte file, so the one change is the sole cause of the error. Offsets 14 and
    // 18 hold the image's size and start; 26, 30 and 36 are the width, height and bit depth in the
    // bitmap header at 22.
    std::function<void(std::vector<std::uint8_t>&)> apply;
    const char* error;
  };
  // The huge values also probe for overflow: a start of 22 plus a size of 0xfffffff0 wraps to 6 in
  // 32 bits and would seem to lie inside the file. The last two cases are different, since their
  // image is merely passed over and the error comes from having no other.
  const Damage cases[] = {
      {"empty", [](auto& ico) { ico.clear(); }, "Icon: not an ICO file"},
      {"a cursor", [](auto& ico) { ico[2] = 2; }, "Icon: not an ICO file"},
      {"directory cut short", [](auto& ico) { ico.resize(20); }, "Icon: directory cut short"},
      {"image past the end", [](auto& ico) { putLittleEndian(ico, 18, 0xffffffff, 4); },
       "Icon image 0: lies past the end of the file"},
      {"image longer than the file", [](auto& ico) { putLittleEndian(ico, 14, 0xfffffff0, 4); },
       "Icon image 0: lies past the end of the file"},
      {"header cut short", [](auto& ico) { putLittleEndian(ico, 14, 20, 4); },
       "Icon image 0: bitmap header cut short"},
      {"pixels cut short", [](auto& ico) { putLittleEndian(ico, 14, 40 + 15, 4); },
       "Icon image 0: bitmap pixels cut short"},
      {"too wide", [](auto& ico) { putLittleEndian(ico, 26, 100000, 4); },
       "Icon image 0: bitmap size out of range"},
      {"top-down", [](auto& ico) { putLittleEndian(ico, 30, static_cast<std::uint32_t>(-4), 4); },
       "Icon image 0: bitmap size out of range"},
      {"8-bit only", [](auto& ico) { putLittleEndian(ico, 36, 8, 2); }, "Icon: no 32-bit bitmap image"},
      {"PNG only", [](auto& ico) { ico[22] = 0x89, ico[23] = 'P', ico[24] = 'N', ico[25] = 'G'; },
       "Icon: no 32-bit bitmap image"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::vector<std::uint8_t> ico = smallIco();
    d.apply(ico);
    Result<std::vector<IconPixmap>> pixmaps = icoPixmaps(ico);
    // Must stop the test here, because there is no error to read from a success.
    ASSERT_FALSE(pixmaps);
    EXPECT_EQ(pixmaps.error().text, d.error);
  }
}
