/*
 * Writes ZIP archives into a string field by field, and reads an archive back into an index. The
 * entry helpers work out CRC-32 and sizes from the content. buildZip then writes whatever the
 * entry holds without checking it, so a field changed between the two steps yields an archive that
 * contradicts itself. buildZip notes an offset per entry while it writes the local headers,
 * because the central directory after them has to repeat it. archiveIndexOf goes the other way
 * through ZipArchive and throws on an error the reader reports.
 */
#include "zip/zip_builder.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "base/sha256.h"
#include "support/memory_byte_source.h"

namespace {

// Low byte first, as ZIP stores its numbers: 0x0102 becomes the bytes 02 01. The wider writers are
// built on this one, so the order does not depend on the host.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t crcOf(const std::string& content) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

void putLocalHeader(std::string& out, const BuilderEntry& e) {
  put32(out, 0x04034b50);
  put16(out, 20);
  put16(out, 0);
  put16(out, e.method);
  // The time and date fields, two of 16 bits, written as one zero; equal entries thus give equal
  // bytes.
  put32(out, 0);
  put32(out, e.crc32);
  put32(out, e.compressedSize);
  put32(out, e.size);
  put16(out, static_cast<std::uint16_t>(e.name.size()));
  // No extra field here: e.extra goes into the central header only, so the two headers of an entry
  // can differ in length.
  put16(out, 0);
  out += e.name;
}

void putCentralHeader(std::string& out, const BuilderEntry& e, std::uint32_t offset) {
  put32(out, 0x02014b50);
  put16(out, e.versionMadeBy);
  put16(out, 20);
  put16(out, 0);
  put16(out, e.method);
  put32(out, 0);
  put32(out, e.crc32);
  put32(out, e.compressedSize);
  put32(out, e.size);
  put16(out, static_cast<std::uint16_t>(e.name.size()));
  put16(out, static_cast<std::uint16_t>(e.extra.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, e.externalAttributes);
  put32(out, offset);
  out += e.name;
  out += e.extra;
}

void putZip64End(std::string& out, const BuilderEnd& end, std::uint64_t count, std::uint64_t size,
                 std::uint64_t offset) {
  // Taken before the first byte is appended, since the locator below must point at the start of
  // this record.
  std::uint64_t recordOffset = out.size();
  put32(out, 0x06064b50);
  // The record's length without its first 12 bytes: 2 + 2 + 4 + 4 + 4 * 8 = 44. Adding a field
  // below changes it.
  put64(out, 44);
  put16(out, 45);
  put16(out, 45);
  put32(out, end.disk);
  put32(out, end.disk);
  put64(out, count);
  put64(out, count);
  put64(out, size);
  put64(out, offset);
  put32(out, 0x07064b50);
  put32(out, 0);
  put64(out, end.zip64RecordOffset.value_or(recordOffset));
  put32(out, 1);
}

}  // namespace

BuilderEntry storedEntry(std::string name, std::string content) {
  BuilderEntry e;
  e.name = std::move(name);
  // CRC-32 and sizes must be read before content is moved from.
  e.crc32 = crcOf(content);
  e.compressedSize = e.size = static_cast<std::uint32_t>(content.size());
  e.stored = std::move(content);
  return e;
}

std::string deflateRaw(const std::string& content) {
  z_stream z{};
  // Negative window bits make zlib write bare deflate data, without its own header and checksum,
  // which is the form a ZIP entry holds.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings above, so it is asked for after the initialisation. A buffer
  // this large lets a single Z_FINISH call complete the stream; the string is then cut to the
  // bytes produced.
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

BuilderEntry deflatedEntry(std::string name, std::string content) {
  BuilderEntry e;
  e.name = std::move(name);
  e.method = 8;
  // CRC-32 and size describe the content before compression; only compressedSize comes from the
  // deflated bytes.
  e.crc32 = crcOf(content);
  e.size = static_cast<std::uint32_t>(content.size());
  e.stored = deflateRaw(content);
  e.compressedSize = static_cast<std::uint32_t>(e.stored.size());
  return e;
}

std::string buildZip(const std::vector<BuilderEntry>& entries, const BuilderEnd& end) {
  std::string out;
  std::vector<std::uint32_t> offsets;
  for (const BuilderEntry& e : entries) {
    // A given offset changes only what the central directory claims. The header itself still lands
    // at the current end of out.
    offsets.push_back(e.localHeaderOffset.value_or(static_cast<std::uint32_t>(out.size())));
    putLocalHeader(out, e);
    out += e.stored;
  }
  std::uint64_t directoryOffset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) putCentralHeader(out, entries[i], offsets[i]);
  std::uint64_t count = end.entryCount.value_or(entries.size());
  std::uint64_t size = end.directorySize.value_or(out.size() - directoryOffset);
  // The shift applies to a given offset too. A negative one works through unsigned wrap-around:
  // 100 with a shift of -1 gives 99.
  std::uint64_t offset = end.directoryOffset.value_or(directoryOffset) + end.directoryOffsetShift;
  if (end.zip64) putZip64End(out, end, count, size, offset);
  put32(out, 0x06054b50);
  put16(out, end.disk);
  put16(out, end.disk);
  // With zip64 set, the all-ones values send a reader to the ZIP64 record for the real ones.
  // Otherwise only the low 16 bits of count are kept, so an entryCount of 65537 is written as 1.
  put16(out, end.zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(out, end.zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  put32(out, end.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
  put32(out, end.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
  put16(out, end.commentSize.value_or(static_cast<std::uint16_t>(end.comment.size())));
  out += end.comment;
  return out;
}

ArchiveIndex archiveIndexOf(const std::string& archive) {
  ArchiveIndex index{static_cast<std::int64_t>(archive.size()), sha256Text(archive), {}};
  Result<ZipArchive> zip = ZipArchive::open(std::make_unique<MemoryByteSource>(archive));
  if (!zip) throw std::runtime_error(zip.error().text);
  for (;;) {
    Result<std::optional<ZipEntry>> entry = zip->nextEntry();
    if (!entry) throw std::runtime_error(entry.error().text);
    // A successful result holding no entry marks the end of the directory, unlike the error
    // handled just before.
    if (!*entry) return index;
    const ZipEntry& e = **entry;
    std::string content;
    if (!e.isFolder) {
      Result<ZipEntryData> data = zip->openEntry(e);
      if (!data) throw std::runtime_error(data.error().text);
      char buffer[65536];
      for (;;) {
        Result<std::size_t> n = data->read(buffer, sizeof buffer);
        if (!n) throw std::runtime_error(n.error().text);
        if (*n == 0) break;
        content.append(buffer, *n);
      }
    }
    // A folder named "lib" is indexed as "lib/" and has an empty digest, as its content is never
    // opened.
    index.entries.push_back({e.isFolder && !e.name.ends_with('/') ? e.name + "/" : e.name,
                             static_cast<std::int64_t>(e.size), e.isFolder ? "" : sha256Text(content),
                             static_cast<std::int64_t>(e.localHeaderOffset),
                             static_cast<std::int64_t>(e.compressedSize), e.method, e.crc32});
  }
}
