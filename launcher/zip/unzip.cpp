#include "zip/unzip.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/native_paths.h"
#include "zip/entry_path.h"
#include "zip/zip_reader.h"

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;

std::string parentFolder(const std::string& path) { return joinPath({path, ".."}); }

// Copies at most limit bytes of an entry's data into file. Stopping at the limit leaves the
// rest unread, and so unverified.
[[nodiscard]] Result<void> copyData(ZipEntryData& data, AppendFile& file, std::int64_t limit, std::vector<char>& buffer) {
  std::uint64_t left = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    Result<std::size_t> n = data.read(buffer.data(), want);
    if (!n) return fail(n.error());
    if (*n == 0) return {};
    if (Result<void> written = file.write(std::string_view(buffer.data(), *n)); !written) return written;
    left -= *n;
  }
  return {};
}

[[nodiscard]] Result<void> writeFileEntry(ZipArchive& archive, const ZipEntry& entry, const std::string& path,
                      std::int64_t fileLimit, std::vector<char>& buffer) {
  ignoreError(createFolders(parentFolder(path)));
  Result<ZipEntryData> data = archive.openEntry(entry);
  if (!data) return fail(data.error());
  Result<AppendFile> file = AppendFile::create(path);
  if (!file) return fail(file.error());
  Result<void> copied = copyData(*data, *file, fileLimit, buffer);
  ignoreError(file->close());
  return copied;
}

}  // namespace

[[nodiscard]] Result<void> unzip(const std::string& archive, const std::string& destination, std::int64_t fileLimit) {
  Result<ZipArchive> zip = ZipArchive::openFile(archive);
  if (!zip) return fail(zip.error());
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    Result<std::optional<ZipEntry>> entry = zip->nextEntry();
    if (!entry) return fail(entry.error());
    if (!*entry) return {};
    std::optional<std::string> path = entryPath(destination, (*entry)->name);
    if (!path) return fail(Error{"ungültiger Pfad im ZIP"});
    if ((*entry)->isFolder) {
      ignoreError(createFolders(*path));
      continue;
    }
    if (Result<void> written = writeFileEntry(*zip, **entry, *path, fileLimit, buffer); !written) return written;
  }
}
