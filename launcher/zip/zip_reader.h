#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

// Bytes that can be read at any offset: an archive on disk, or in memory for tests and fuzzing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to n bytes from offset; fewer only where the source ends.
  [[nodiscard]] virtual Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t n) = 0;
};

// One entry of the central directory.
struct ZipEntry {
  std::string name;  // as stored, "/" separating its elements
  bool isFolder = false;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localHeaderOffset = 0;
};

// The data of one entry, decompressed while it is read. Reading it to its end checks its CRC-32
// and both of its sizes.
class ZipEntryData {
 public:
  ZipEntryData(ZipEntryData&&) noexcept;
  ZipEntryData& operator=(ZipEntryData&&) noexcept;
  ~ZipEntryData();

  // Up to n bytes; 0 once the data has ended and was found whole (and for n == 0). An error, once
  // met, is given again by every later read. A caller may stop before the end: nothing is checked then.
  [[nodiscard]] Result<std::size_t> read(char* buffer, std::size_t n);

  // Reads the entry's local header in source and prepares its data; the source must outlive the
  // data. The entry is what a central directory says of it, from the archive or from elsewhere.
  [[nodiscard]] static Result<ZipEntryData> open(ByteSource& source, const ZipEntry& entry);

 private:
  struct State;
  explicit ZipEntryData(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

class InputFile;

// A ZIP archive (ZIP64 included) read through its central directory, entry by entry, so that no
// more than one entry is held at a time. Entries hand out data that must not outlive the archive.
class ZipArchive {
 public:
  [[nodiscard]] static Result<ZipArchive> open(std::unique_ptr<ByteSource> source);
  [[nodiscard]] static Result<ZipArchive> openFile(const std::string& path);
  // The archive in a file already open, read through that handle.
  [[nodiscard]] static Result<ZipArchive> openFile(InputFile file);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // The next entry in the central directory's order; none after the last. An error, once met, is
  // given again by every later call.
  [[nodiscard]] Result<std::optional<ZipEntry>> nextEntry();
  // Stored and deflated entries can be opened; any other method is an error.
  [[nodiscard]] Result<ZipEntryData> openEntry(const ZipEntry& entry);

 private:
  struct State;
  explicit ZipArchive(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};
