/*
 * Checks the ZIP reader against fixture archives on disk and against archives built in memory with
 * single fields bent. Most checks go through readAll, which opens each entry, reads its data to
 * the end and returns either everything or the first error, wherever it arose. errorOf turns that
 * outcome into a string, empty on success, so tables can list sound and damaged archives side by
 * side. The later tests call nextEntry, openEntry and read themselves, to pin down when an error
 * appears, how much data is given out and how far the source is read.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "support/memory_byte_source.h"
#include "support/temp_folder.h"
#include "support/zip_fixtures.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name) { return pathText(zipFixture(name)); }

// The script's big_text(): lines of counters and hashes.
std::string bigText() {
  std::string text;
  char line[40];
  for (std::uint32_t i = 0; i < 200000; ++i) {
    std::snprintf(line, sizeof line, "line %u: %08x\n", i, static_cast<unsigned>(i * 2654435761u));
    text += line;
  }
  return text;
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string fox = repeated("The quick brown fox jumps over the lazy dog.\n", 100);

struct ReadEntry {
  ZipEntry entry;
  std::string data;
};

// Reads one entry to its end in pieces of at most chunk bytes. chunk must be above 0, as a read of
// 0 bytes is taken as the end. If a read fails, the content gathered so far is dropped and only
// the error is returned.
[[nodiscard]] Result<std::string> readData(ZipArchive& archive, const ZipEntry& entry, std::size_t chunk) {
  Result<ZipEntryData> data = archive.openEntry(entry);
  if (!data) return fail(data.error());
  std::string content;
  std::vector<char> buffer(chunk);
  for (;;) {
    Result<std::size_t> got = data->read(buffer.data(), buffer.size());
    if (!got) return fail(got.error());
    if (*got == 0) return content;
    content.append(buffer.data(), *got);
  }
}

// Every entry of an archive with its data, or the first error on the way.
[[nodiscard]] Result<std::vector<ReadEntry>> readAll(Result<ZipArchive> archive, std::size_t chunk = 8192) {
  // Taking the Result itself lets callers pass an open call straight in; a failure to open then
  // comes back like any later error.
  if (!archive) return fail(archive.error());
  std::vector<ReadEntry> entries;
  for (;;) {
    Result<std::optional<ZipEntry>> next = archive->nextEntry();
    if (!next) return fail(next.error());
    // nextEntry has three outcomes: an error, an empty optional at the end of the directory, or an
    // entry. Hence the two checks before the double dereference.
    if (!*next) return entries;
    Result<std::string> data = readData(*archive, **next, chunk);
    if (!data) return fail(data.error());
    // The entry may be moved from only now, after readData has used it.
    entries.push_back({std::move(**next), std::move(*data)});
  }
}

[[nodiscard]] Result<ZipArchive> openBytes(std::string bytes) {
  return ZipArchive::open(std::make_unique<MemoryByteSource>(std::move(bytes)));
}

// Success gives an empty string, so "" in a table of expected errors means that the archive must
// read without one.
std::string errorOf(const Result<std::vector<ReadEntry>>& read) { return read ? "" : read.error().text; }

}  // namespace

TEST(ZipReader, ReadsEveryEntryBackInDirectoryOrder) {
  struct Expected {
    std::string name;
    bool folder;
    int method;  // -1: whichever the writer chose
    std::string content;
  };
  const std::string big = bigText();
  struct {
    const char* archive;
    std::vector<Expected> entries;
  } cases[] = {
      {"basic.zip",
       {{"empty-stored.txt", false, 0, ""},
        {"empty-deflated.txt", false, 8, ""},
        {"hello.txt", false, 0, "Hello, world!\n"},
        {"fox.txt", false, 8, fox},
        {"data/", true, 0, ""},
        {"data/big.txt", false, 8, big},
        {"data/big-stored.txt", false, 0, big.substr(0, 300000)}}},
      {"infozip.zip",
       {{"tree/", true, -1, ""},
        {"tree/a.txt", false, -1, repeated("alpha\n", 50)},
        {"tree/sub/", true, -1, ""},
        {"tree/sub/b.txt", false, -1, "bravo\n"},
        {"tree/empty.txt", false, -1, ""},
        {"-", false, -1, "streamed\n"}}},
      {"zip64-infozip.zip",
       {{"tree/a.txt", false, -1, repeated("alpha\n", 50)},
        {"tree/sub/b.txt", false, -1, "bravo\n"},
        {"tree/empty.txt", false, -1, ""}}},
      {"zip64-by-hand.zip",
       {{"all-three.txt", false, 8, fox},
        {"offset-only.txt", false, 0, "offset only\n"},
        {"compressed-only.txt", false, 8, repeated("compressed ", 40)},
        {"size-and-offset.txt", false, 8, repeated("size and offset\n", 3)}}},
      {"comment-short.zip", {{"hello.txt", false, 0, "Hello, world!\n"}}},
      {"comment-longest.zip", {{"hello.txt", false, 0, "Hello, world!\n"}}},
      {"file-before-folder.zip", {{"dir/file.txt", false, 0, "inside\n"}, {"dir/", true, 0, ""}}},
      // A symbolic link is handed out as a plain entry whose data is the link's text.
      {"symlink.zip", {{"target/file.txt", false, 0, "target\n"}, {"link", false, 0, "target/file.txt"}}},
      {"empty-archive.zip", {}},
  };
  for (const auto& c : cases) {
    // With 5 bytes, nearly every entry takes many reads; with 1 MiB, most fit into one, though
    // data/big.txt, at over 4 MB, still takes several. The result must not depend on the piece
    // size.
    for (std::size_t chunk : {5u, 8192u, 1u << 20}) {
      SCOPED_TRACE(std::string(c.archive) + " read " + std::to_string(chunk) + " bytes at a time");
      Result<std::vector<ReadEntry>> read = readAll(ZipArchive::openFile(fixture(c.archive)), chunk);
      ASSERT_TRUE(read) << read.error().text;
      // This has to stop the test on a mismatch, since the loop below indexes both lists by the
      // same i.
      ASSERT_EQ(read->size(), c.entries.size());
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const ZipEntry& got = (*read)[i].entry;
        const Expected& want = c.entries[i];
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.isFolder, want.folder) << want.name;
        if (want.method >= 0) {
          EXPECT_EQ(got.method, want.method) << want.name;
        }
        EXPECT_EQ(got.size, want.content.size()) << want.name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content, as
        // EXPECT_EQ would.
        EXPECT_TRUE((*read)[i].data == want.content) << want.name;
      }
    }
  }
}

// The cases must stand in the order of the archive's directory, because each one is matched with
// the next entry read. A trailing "/" makes a folder even in slash-with-file-mode/, while a
// trailing backslash does not.
TEST(ZipReader, FolderByTrailingSlashOrByTheAttributesOfTheSystemThatMadeIt) {
  const std::pair<const char*, bool> cases[] = {
      {"dos-folder", true},
      {"ntfs-folder", true},
      {"vfat-folder", true},
      {"unix-folder", true},
      {"macos-folder", true},
      {"unix-file-with-dos-bit", false},
      {"macos-file-with-dos-bit", false},
      {"dos-file-with-unix-folder-mode", false},
      {"hpfs-folder-bit", false},
      {"back\\slash\\", false},
      {"slash-with-file-mode/", true},
  };
  Result<ZipArchive> archive = ZipArchive::openFile(fixture("folder-attributes.zip"));
  ASSERT_TRUE(archive) << archive.error().text;
  for (const auto& [name, folder] : cases) {
    Result<std::optional<ZipEntry>> next = archive->nextEntry();
    ASSERT_TRUE(next && *next) << name;
    // Also guards the order: if the fixture and the table drift apart, this fails instead of the
    // folder flag being held against the wrong entry.
    EXPECT_EQ((*next)->name, name);
    EXPECT_EQ((*next)->isFolder, folder) << name;
  }
  Result<std::optional<ZipEntry>> end = archive->nextEntry();
  // The archive must end here without an error, so an entry added to the fixture but not to the
  // table is noticed.
  EXPECT_TRUE(end && !*end);
}

// An error may come from opening, listing or reading; readAll brings them all to one place. The
// texts are compared whole, so rewording a message in the reader means changing these tables too.
TEST(ZipReader, DamagedOrForeignArchivesGiveErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"bad-crc.zip", "zip: checksum error"},
      {"bad-stored-data.zip", "zip: checksum error"},
      {"bad-deflated-data.zip", "zip: invalid compressed data"},
      {"bad-size.zip", "zip: size mismatch"},
      {"bad-local-signature.zip", "zip: invalid local file header"},
      {"encrypted.zip", "zip: encrypted entries are not supported"},
      {"not-zip-text.zip", "zip: not a valid zip file"},
      {"not-zip-empty.zip", "zip: not a valid zip file"},
      {"not-zip-random.zip", "zip: not a valid zip file"},
  };
  for (const auto& [archive, error] : cases)
    EXPECT_EQ(errorOf(readAll(ZipArchive::openFile(fixture(archive)))), error) << archive;
}

TEST(ZipReader, OnlyStoredAndDeflatedEntriesOpen) {
  Result<ZipArchive> archive = ZipArchive::openFile(fixture("unsupported-methods.zip"));
  ASSERT_TRUE(archive) << archive.error().text;
  const std::pair<std::uint16_t, const char*> cases[] = {
      {12, "zip: unsupported compression algorithm"},  // bzip2
      {14, "zip: unsupported compression algorithm"},  // LZMA
      {0, ""},
  };
  for (const auto& [method, error] : cases) {
    // Entries with an unsupported method are still listed with their method number; the refusal
    // comes only when their data is asked for. The stored entry at the end shows that a refusal
    // does not keep later entries from being read.
    Result<std::optional<ZipEntry>> next = archive->nextEntry();
    ASSERT_TRUE(next && *next);
    EXPECT_EQ((*next)->method, method);
    Result<std::string> data = readData(*archive, **next, 4096);
    EXPECT_EQ(data ? "" : data.error().text, error) << (*next)->name;
  }
}

TEST(ZipReader, EveryTruncationIsAnError) {
  for (const char* name : {"infozip.zip", "comment-short.zip", "zip64-by-hand.zip", "symlink.zip"}) {
    std::string whole = readFileText(fixture(name));
    // An empty text would make the loop below run zero times and the test pass without checking
    // anything.
    ASSERT_FALSE(whole.empty()) << name;
    // Tries each proper prefix, from 0 bytes up to one byte short of the whole. An archive is thus
    // read once per byte of its length, so large fixtures would make this slow.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      std::string error = errorOf(readAll(openBytes(whole.substr(0, cut))));
      // Which error comes depends on where the cut falls, so only the common prefix is checked.
      EXPECT_TRUE(error.starts_with("zip: ")) << name << " cut at " << cut << ": '" << error << "'";
    }
  }
}

TEST(ZipReader, MissingFileGivesTheSystemsText) {
  TempFolder folder;
  std::string path = pathText(folder / "missing.zip");
  Result<ZipArchive> archive = ZipArchive::openFile(path);
  ASSERT_FALSE(archive);
  // The text after the path comes from the system and varies between platforms, so only the part
  // before it is compared.
  EXPECT_TRUE(archive.error().text.starts_with("open " + path + ": ")) << archive.error().text;
}

// Each case bends one sound archive of two entries and names the exact error expected. Some errors
// belong to opening, some to walking the directory and some to reading data; the table does not
// tell them apart, because readAll runs through all three.
TEST(ZipReader, HostileHeadersGiveErrors) {
  const std::string longName(60, 'n');
  const std::string text = repeated("some text to deflate, ", 20);
  // A stored and a deflated entry, bent by each case.
  auto pair = [&](std::function<void(std::vector<BuilderEntry>&, BuilderEnd&)> bend) {
    // Fresh entries and end records for each call, so no case sees another's changes. Changes to
    // sizes, method or checksum reach both the local and the central header, since buildZip writes
    // both from the same fields.
    std::vector<BuilderEntry> entries{storedEntry("a.txt", "alpha\n"), deflatedEntry("b.txt", text)};
    BuilderEnd end;
    bend(entries, end);
    return buildZip(entries, end);
  };
  using Entries = std::vector<BuilderEntry>;
  struct {
    const char* name;
    std::string archive;
    const char* error;
  } cases[] = {
      {"sound", pair([](Entries&, BuilderEnd&) {}), ""},
      {"directory offset past the end",
       pair([](Entries&, BuilderEnd& end) { end.directoryOffset = 1u << 30; }), "zip: not a valid zip file"},
      {"directory size past the end", pair([](Entries&, BuilderEnd& end) { end.directorySize = 1u << 30; }),
       "zip: not a valid zip file"},
      {"more entries than the directory can hold",
       pair([](Entries&, BuilderEnd& end) { end.entryCount = 65535; }), "zip: not a valid zip file"},
      {"one entry more than there are", pair([&](Entries& e, BuilderEnd& end) {
         // The 60-character names make the directory 2 * (46 + 60) = 212 bytes, enough for three
         // bare headers of 46 bytes. So a count of 3 is not impossible by size alone, and the
         // error has to come from walking the directory. With the short names it would be 102
         // bytes, too few for three.
         e[0].name = e[1].name = longName;
         end.entryCount = 3;
       }),
       "zip: invalid central directory"},
      {"one entry less than there are", pair([](Entries&, BuilderEnd& end) { end.entryCount = 1; }),
       "zip: invalid central directory"},
      {"directory shorter than its entries", pair([](Entries&, BuilderEnd& end) { end.directorySize = 100; }),
       "zip: invalid central directory"},
      {"directory offset inside an entry",
       pair([](Entries&, BuilderEnd& end) { end.directoryOffsetShift = -3; }),
       "zip: invalid central directory"},
      {"comment longer than the file", pair([](Entries&, BuilderEnd& end) { end.commentSize = 10; }),
       "zip: not a valid zip file"},
      {"second disk", pair([](Entries&, BuilderEnd& end) { end.disk = 1; }), "zip: not a valid zip file"},
      {"local header offset past the end",
       pair([](Entries& e, BuilderEnd&) { e[1].localHeaderOffset = 1u << 30; }),
       "zip: invalid local file header"},
      {"local header offset inside a header",
       pair([](Entries& e, BuilderEnd&) { e[1].localHeaderOffset = 3; }), "zip: invalid local file header"},
      {"compressed size past the end", pair([](Entries& e, BuilderEnd&) { e[1].compressedSize = 1u << 30; }),
       "zip: unexpected end of data"},
      {"size 0xFFFFFFFF without ZIP64 field", pair([](Entries& e, BuilderEnd&) { e[0].size = 0xFFFFFFFF; }),
       "zip: invalid zip64 extra field"},
      {"offset 0xFFFFFFFF without ZIP64 field",
       pair([](Entries& e, BuilderEnd&) { e[0].localHeaderOffset = 0xFFFFFFFF; }),
       "zip: invalid zip64 extra field"},
      {"ZIP64 field with one value for two", pair([](Entries& e, BuilderEnd&) {
         // Both sizes now refer to the ZIP64 field, which would need 16 bytes of values, but the
         // field below declares and holds only 8.
         e[0].size = e[0].compressedSize = 0xFFFFFFFF;
         // The lengths are given because the literals contain zero bytes, at which a plain
         // conversion to std::string would stop. The field is id 1, length 8, then the value 6,
         // the length of "alpha\n".
         e[0].extra = std::string("\x01\x00\x08\x00", 4) + std::string("\x06\0\0\0\0\0\0\0", 8);
       }),
       "zip: invalid zip64 extra field"},
      {"ZIP64 field cut short by the extra field's end", pair([](Entries& e, BuilderEnd&) {
         e[0].size = 0xFFFFFFFF;
         // The field declares 8 bytes of data but only 2 follow its 4-byte header.
         e[0].extra = std::string("\x01\x00\x08\x00\x06\x00", 6);
       }),
       "zip: invalid zip64 extra field"},
      {"deflated data longer than its size", pair([](Entries& e, BuilderEnd&) { e[1].size = 10; }),
       "zip: size mismatch"},
      {"deflated data shorter than its size", pair([](Entries& e, BuilderEnd&) { e[1].size += 1; }),
       "zip: size mismatch"},
      {"deflate stream cut by the compressed size",
       pair([](Entries& e, BuilderEnd&) { e[1].compressedSize -= 3; }), "zip: unexpected end of data"},
      {"bytes after the deflate stream", pair([](Entries& e, BuilderEnd&) {
         // The compressed size grows by the same 4 bytes, so the extra data counts as part of the
         // entry although the deflate stream ends before it.
         e[1].stored += "junk";
         e[1].compressedSize += 4;
       }),
       "zip: size mismatch"},
      {"not deflate data", pair([](Entries& e, BuilderEnd&) {
         // In 0x07 the lowest bit marks the last block and the next two bits, both set, give block
         // type 3.
         e[1].stored = std::string("\x07\x00", 2);  // the reserved block type
         e[1].compressedSize = 2;
       }),
       "zip: invalid compressed data"},
      {"deflated entry without data", pair([](Entries& e, BuilderEnd&) {
         // The method stays 8 and the size stays 440, so the reader is promised data that has no
         // stream at all.
         e[1].stored.clear();
         e[1].compressedSize = 0;
       }),
       "zip: unexpected end of data"},
      {"stored sizes that differ", pair([](Entries& e, BuilderEnd&) { e[0].compressedSize -= 1; }),
       "zip: size mismatch"},
      {"sound ZIP64 end records", pair([](Entries&, BuilderEnd& end) { end.zip64 = true; }), ""},
      {"ZIP64 locator pointing past the end", pair([](Entries&, BuilderEnd& end) {
         end.zip64 = true;
         end.zip64RecordOffset = 1ull << 40;
       }),
       "zip: not a valid zip file"},
      {"ZIP64 locator pointing at an entry", pair([](Entries&, BuilderEnd& end) {
         end.zip64 = true;
         // Offset 0 is the first local header, whose signature is not that of a ZIP64 end record.
         end.zip64RecordOffset = 0;
       }),
       "zip: not a valid zip file"},
      {"ZIP64 entry count beyond any directory", pair([](Entries&, BuilderEnd& end) {
         end.zip64 = true;
         // Only the ZIP64 record can carry this count; cut to 16 bits it would be 0. At 46 bytes
         // or more per header, the directory size it implies does not even fit in 64 bits.
         end.entryCount = 1ull << 60;
       }),
       "zip: invalid central directory"},
      {"ZIP64 directory size past the end", pair([](Entries&, BuilderEnd& end) {
         end.zip64 = true;
         // This too needs the 64-bit field, as the value cut to 32 bits would be 0.
         end.directorySize = 1ull << 62;
       }),
       "zip: invalid central directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(readAll(openBytes(c.archive))), c.error) << c.name;
}

// Once nextEntry or read has failed, calling it again must give an error, not a normal end;
// otherwise a caller that tries again could take a damaged archive for a complete one.
TEST(ZipReader, ErrorsStayOnceMet) {
  // Long names again leave room for a third bare header, so opening succeeds despite the count of
  // 3 and the failure comes at the third nextEntry.
  std::vector<BuilderEntry> entries{storedEntry(std::string(60, 'a'), "a"),
                                    storedEntry(std::string(60, 'b'), "b")};
  BuilderEnd end;
  end.entryCount = 3;
  Result<ZipArchive> archive = openBytes(buildZip(entries, end));
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->nextEntry());
  ASSERT_TRUE(archive->nextEntry());
  // Reaching the end would be a success holding an empty optional, so EXPECT_FALSE accepts only a
  // real error.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(archive->nextEntry()) << "call " << i;

  BuilderEntry bad = storedEntry("bad.txt", "bad data");
  // One flipped bit is enough for a mismatch. The headers agree with each other, so opening the
  // entry still succeeds.
  bad.crc32 ^= 1;
  Result<ZipArchive> damaged = openBytes(buildZip({bad}));
  ASSERT_TRUE(damaged);
  Result<std::optional<ZipEntry>> entry = damaged->nextEntry();
  ASSERT_TRUE(entry && *entry);
  Result<ZipEntryData> data = damaged->openEntry(**entry);
  ASSERT_TRUE(data);
  char buffer[64];
  // All 8 bytes are handed out before the checksum error shows on the next read. Data already
  // received is therefore unconfirmed until a read returns 0.
  EXPECT_EQ(data->read(buffer, sizeof buffer).value_or(0), 8u);
  for (int i = 0; i < 2; ++i) {
    Result<std::size_t> again = data->read(buffer, sizeof buffer);
    EXPECT_EQ(again ? "" : again.error().text, "zip: checksum error") << "read " << i;
  }
}

TEST(ZipReader, NeverHandsOutMoreThanTheSize) {
  // The stream expands to 100000 bytes while the headers promise 1000.
  BuilderEntry entry = deflatedEntry("bomb.txt", std::string(100000, 'x'));
  entry.size = 1000;
  // The pieces lie far below the size, one byte under it, exactly at it and well beyond it, so the
  // limit is met in the middle of a buffer as well as at its edge.
  for (std::size_t chunk : {1u, 999u, 1000u, 65536u}) {
    Result<ZipArchive> archive = openBytes(buildZip({entry}));
    ASSERT_TRUE(archive);
    Result<std::optional<ZipEntry>> next = archive->nextEntry();
    ASSERT_TRUE(next && *next);
    Result<ZipEntryData> data = archive->openEntry(**next);
    ASSERT_TRUE(data);
    std::vector<char> buffer(chunk);
    std::size_t total = 0;
    // Declared outside the loop because the loop ends on both an error and a plain end, and the
    // check after it has to tell which.
    Result<std::size_t> got;
    while ((got = data->read(buffer.data(), buffer.size())) && *got > 0) total += *got;
    EXPECT_LE(total, 1000u) << chunk;
    EXPECT_EQ(got ? "" : got.error().text, "zip: size mismatch") << chunk;
  }
}

TEST(ZipReader, EntryDataIsNotReadPastItsCompressedSize) {
  BuilderEntry first = deflatedEntry("first.txt", bigText().substr(0, 200000));
  // The first entry's header is at offset 0, so its data ends after the 30 fixed bytes, the name
  // and the stored bytes; the builder writes no local extra field.
  std::uint64_t dataEnd = 30 + first.name.size() + first.stored.size();
  auto source = std::make_unique<MemoryByteSource>(buildZip({first, storedEntry("second.txt", "second\n")}));
  // The archive takes over the source, so this plain pointer is kept for asking about reads later
  // and must not outlive it.
  MemoryByteSource* bytes = source.get();
  Result<ZipArchive> archive = ZipArchive::open(std::move(source));
  ASSERT_TRUE(archive);
  Result<std::optional<ZipEntry>> next = archive->nextEntry();
  ASSERT_TRUE(next && *next);
  Result<ZipEntryData> data = archive->openEntry(**next);
  ASSERT_TRUE(data);
  // Opening has already read the directory at the end of the file, which would otherwise count as
  // the furthest read.
  bytes->forgetReads();
  char buffer[4096];
  Result<std::size_t> got;
  while ((got = data->read(buffer, sizeof buffer)) && *got > 0) {
  }
  ASSERT_TRUE(got) << got.error().text;
  // Equality, not just a limit: the data must be read up to its last byte and no further into the
  // second entry.
  EXPECT_EQ(bytes->furthestRead(), dataEnd);
}

TEST(ZipReader, ReadingMayStopEarly) {
  Result<ZipArchive> archive = ZipArchive::openFile(fixture("basic.zip"));
  ASSERT_TRUE(archive);
  std::optional<ZipEntry> big;
  while (!big) {
    // Reaching the end of the archive fails the assertion, so the search cannot run forever if the
    // entry is absent.
    Result<std::optional<ZipEntry>> next = archive->nextEntry();
    ASSERT_TRUE(next && *next);
    if ((*next)->name == "data/big.txt") big = **next;
  }
  // Opens the same entry again each time and drops it unread, after one read, or after at least
  // 245 reads of up to 4096 bytes. The text is over 4 MB, so none of these reaches its end and
  // each read must return data.
  for (std::size_t stopAfter : {0u, 1u, 1000000u}) {
    Result<ZipEntryData> data = archive->openEntry(*big);
    ASSERT_TRUE(data);
    char buffer[4096];
    for (std::size_t total = 0; total < stopAfter;) {
      Result<std::size_t> got = data->read(buffer, sizeof buffer);
      ASSERT_TRUE(got && *got > 0);
      total += *got;
    }
  }
  // A full read from the same archive must start at the beginning again, whatever position the
  // abandoned reads left behind.
  Result<std::string> whole = readData(*archive, *big, 65536);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_TRUE(*whole == bigText());
}
