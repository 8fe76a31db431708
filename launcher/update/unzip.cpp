/*
 * Extracts a ZIP archive into a folder, one entry after the other in the order the archive gives
 * them. Every name must first pass entryPath; then a folder is created or a file's data is copied
 * through one shared buffer. The first error reported ends the run, and what was written until
 * then stays for the caller to remove.
 */
#include "update/unzip.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/native_paths.h"
#include "update/entry_path.h"
#include "update/zip_reader.h"

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;

std::string parentFolder(const std::string& path) { return joinPath({path, ".."}); }

// Copies at most limit bytes of an entry's data into file. Stopping at the limit leaves the
// rest unread, and so unverified.
Status copyData(ZipEntryData& data, AppendFile& file, std::int64_t limit, std::vector<char>& buffer) {
  // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge unsigned
  // number.
  std::uint64_t left = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
  while (left > 0) {
    // With a limit of 300 KiB the first read asks for 256 KiB and, once that is filled, the second
    // for 44 KiB.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    Result<std::size_t> n = data.read(buffer.data(), want);
    if (!n) return n.error();
    if (*n == 0) return std::nullopt;
    if (Status written = file.write(std::string_view(buffer.data(), *n))) return written;
    left -= *n;
  }
  return std::nullopt;
}

Status writeFileEntry(ZipArchive& archive, const ZipEntry& entry, const std::string& path,
                      std::int64_t fileLimit, std::vector<char>& buffer) {
  // An archive may hold a file without an entry for its folder.
  createFolders(parentFolder(path));
  Result<ZipEntryData> data = archive.openEntry(entry);
  if (!data) return data.error();
  Result<AppendFile> file = AppendFile::create(path);
  if (!file) return file.error();
  Status copied = copyData(*data, *file, fileLimit, buffer);
  file->close();
  return copied;
}

}  // namespace

Status unzip(const std::string& archive, const std::string& destination, std::int64_t fileLimit) {
  Result<ZipArchive> zip = ZipArchive::openFile(archive);
  if (!zip) return zip.error();
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    Result<std::optional<ZipEntry>> entry = zip->nextEntry();
    if (!entry) return entry.error();
    // An empty entry marks the archive's end, the only way out that reports success.
    if (!*entry) return std::nullopt;
    std::optional<std::string> path = entryPath(destination, (*entry)->name);
    if (!path) return Error{"ungültiger Pfad im ZIP"};
    if ((*entry)->isFolder) {
      createFolders(*path);
      continue;
    }
    if (Status written = writeFileEntry(*zip, **entry, *path, fileLimit, buffer)) return written;
  }
}
