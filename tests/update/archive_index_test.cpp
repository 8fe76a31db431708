// The index of a release's archive: read back as the publisher's tool writes it, and refused
// whole when anything in it is not as an index must be.
#include "update/archive_index.h"

#include <gtest/gtest.h>

namespace {

// Sixty-four hexadecimal digits, the form of a SHA-256 in text; nothing is hashed in these tests.
const std::string kDigest(64, 'a');

// Three kinds of entry that must be accepted: a file with method 8 whose compressed length differs
// from its size, a folder with an empty digest and zero lengths, and a file with method 0 under a
// path beyond ASCII. The last CRC-32 is the largest that 32 bits hold, and its data ends at 140 +
// 13 = 153, well within the 1000 bytes.
ArchiveIndex sampleIndex() {
  return {1000,
          kDigest,
          {{"package.json", 40, kDigest, 0, 38, 8, 0x12345678},
           {"src/", 0, "", 100, 0, 0, 0},
           {"src/grüße.js", 13, std::string(64, '0'), 140, 13, 0, 0xffffffff}}};
}

// The sample's text with one entry's line replaced.
std::string withEntry(std::size_t n, const std::string& line) {
  std::string text = archiveIndexText(sampleIndex());
  std::size_t start = 0;
  // Entry n stands on line n + 3 of the text: for n = 0 the loop passes one line end and the
  // search after it a second. The new line must bring its own comma, since the one between the
  // entries is replaced too.
  for (std::size_t i = 0; i <= n; ++i) start = text.find('\n', start) + 1;
  start = text.find('\n', start) + 1;  // past the line of the archive
  return text.replace(start, text.find('\n', start) - start, line);
}

}  // namespace

TEST(ArchiveIndex, TheToolsTextReadsBackWhole) {
  Result<ArchiveIndex> index = readArchiveIndex(archiveIndexText(sampleIndex()));
  // The message is evaluated only when the assertion fails, so error() is not asked of a good
  // index.
  ASSERT_TRUE(index) << index.error().text;
  EXPECT_EQ(index->archiveSize, 1000);
  EXPECT_EQ(index->archiveSha256, kDigest);
  ASSERT_EQ(index->entries.size(), 3u);
  const IndexEntry& last = index->entries[2];
  EXPECT_EQ(last.path, "src/grüße.js");
  EXPECT_EQ(last.size, 13);
  EXPECT_EQ(last.sha256, std::string(64, '0'));
  EXPECT_EQ(last.offset, 140);
  EXPECT_EQ(last.compressedSize, 13);
  EXPECT_EQ(last.method, 0);
  EXPECT_EQ(last.crc32, 0xffffffffu);
  EXPECT_EQ(index->entries[1].path, "src/");
}

TEST(ArchiveIndex, AnythingOutOfShapeMakesTheWholeIndexUnusable) {
  // The members after Path of a well-formed entry. Some cases cut it before one member and write
  // their own tail, so that only that member is at fault.
  const std::string entry =
      R"("Size":1,"Sha256":")" + kDigest + R"(","Offset":0,"CompressedSize":1,"Method":0,"Crc32":7})";
  // Limits are missed narrowly: 990 + 11 = 1001 is one byte past the archive's 1000, and
  // 4294967296 is one more than the sample's largest CRC-32. The offset 18446744073709551615 fits
  // 64 bits only without a sign. A message names the path once the entry's members could be read,
  // otherwise just its number.
  const struct {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"not JSON", "Archive: 1", "no JSON object"},
      {"an array", "[]", "no JSON object"},
      {"no entries", R"({"Archive":{"Size":1,"Sha256":")" + kDigest + "\"}}", "no Archive or no Entries"},
      {"the archive's digest cut", R"({"Archive":{"Size":1,"Sha256":"ab"},"Entries":[]})",
       "the archive's size or digest"},
      {"a negative offset",
       withEntry(0, R"({"Path":"a",)" + entry.substr(0, entry.find("\"Offset\"")) +
                        R"("Offset":-1,"CompressedSize":1,"Method":0,"Crc32":7},)"),
       "entry 0 lacks a member or has one of the wrong type"},
      {"a size in text",
       withEntry(0, R"({"Path":"a","Size":"1","Sha256":")" + kDigest +
                        R"(","Offset":0,"CompressedSize":1,"Method":0,"Crc32":7},)"),
       "entry 0 lacks a member or has one of the wrong type"},
      {"no method",
       withEntry(1, R"({"Path":"b","Size":1,"Sha256":")" + kDigest +
                        R"(","Offset":0,"CompressedSize":1,"Crc32":7},)"),
       "entry 1 lacks a member or has one of the wrong type"},
      {"a file without a digest",
       withEntry(0,
                 R"({"Path":"a","Size":1,"Sha256":"","Offset":0,"CompressedSize":1,"Method":0,"Crc32":7},)"),
       "entry 0 (a) has no digest of its content"},
      {"a folder with content",
       withEntry(
           1,
           R"({"Path":"src/","Size":5,"Sha256":"","Offset":100,"CompressedSize":5,"Method":0,"Crc32":7},)"),
       "entry 1 (src/) has no digest of its content"},
      {"an unknown method",
       withEntry(
           0, R"({"Path":"a",)" + entry.substr(0, entry.find("\"Method\"")) + R"("Method":12,"Crc32":7},)"),
       "entry 0 (a) has an unknown method"},
      {"data past the archive's end",
       withEntry(0, R"({"Path":"a","Size":1,"Sha256":")" + kDigest +
                        R"(","Offset":990,"CompressedSize":11,"Method":0,"Crc32":7},)"),
       "entry 0 (a) lies outside the archive"},
      {"a CRC-32 past 32 bits",
       withEntry(0, R"({"Path":"a",)" + entry.substr(0, entry.find("\"Crc32\"")) + R"("Crc32":4294967296},)"),
       "entry 0 lacks a member or has one of the wrong type"},
      {"an offset past 64 bits",
       withEntry(0, R"({"Path":"a","Size":1,"Sha256":")" + kDigest +
                        R"(","Offset":18446744073709551615,"CompressedSize":1,"Method":0,"Crc32":7},)"),
       "entry 0 lacks a member or has one of the wrong type"},
  };
  for (const auto& c : cases) {
    Result<ArchiveIndex> index = readArchiveIndex(c.text);
    ASSERT_FALSE(index) << c.what;
    EXPECT_EQ(index.error().text, "Index unbrauchbar: " + c.error) << c.what << "\n" << c.text;
  }
}
