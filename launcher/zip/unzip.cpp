#include "zip/unzip.h"

#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/native_paths.h"
#include "zip/extraction_places.h"
#include "zip/zip_reader.h"

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;

std::string parentFolder(const std::string& path) { return joinPath({path, ".."}); }

// Copies an entry's data to its end, where the reader verifies it.
[[nodiscard]] Result<void> copyData(ZipEntryData& data, AppendFile& file, std::vector<char>& buffer) {
  for (;;) {
    Result<std::size_t> n = data.read(buffer.data(), buffer.size());
    if (!n) return fail(n.error());
    if (*n == 0) return {};
    if (Result<void> written = file.write(std::string_view(buffer.data(), *n)); !written) return written;
  }
}

[[nodiscard]] Result<void> writeFileEntry(ZipArchive& archive, const ZipEntry& entry, const std::string& path,
                                          std::vector<char>& buffer) {
  ignoreError(createFolders(parentFolder(path)));
  Result<ZipEntryData> data = archive.openEntry(entry);
  if (!data) return fail(data.error());
  Result<AppendFile> file = AppendFile::create(path);
  if (!file) return fail(file.error());
  if (Result<void> copied = copyData(*data, *file, buffer); !copied) return copied;
  return file->close();
}

}  // namespace

[[nodiscard]] Result<void> unzip(const std::string& archive, const std::string& destination,
                                 const ExtractionLimits& limits, const std::function<void()>& entryWritten) {
  Result<InputFile> file = InputFile::open(archive);
  if (!file) return fail(file.error());
  return unzip(std::move(*file), destination, limits, entryWritten);
}

[[nodiscard]] Result<void> unzip(InputFile archive, const std::string& destination,
                                 const ExtractionLimits& limits, const std::function<void()>& entryWritten) {
  Result<ZipArchive> zip = ZipArchive::openFile(std::move(archive));
  if (!zip) return fail(zip.error());
  // The destination is a folder before the first entry lands, so that an entry that names the
  // destination itself as a file fails as it does after other entries, never taking its place.
  ignoreError(createFolders(destination));
  ExtractionPlaces places(destination, limits);
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    Result<std::optional<ZipEntry>> entry = zip->nextEntry();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    Result<std::string> path = places.place(**entry);
    if (!path) return fail(path.error());
    if ((*entry)->isFolder) {
      ignoreError(createFolders(*path));
    } else if (Result<void> written = writeFileEntry(*zip, **entry, *path, buffer); !written) {
      return written;
    }
    if (entryWritten) entryWritten();
  }
  return flushTree(cleanPath(destination));
}
