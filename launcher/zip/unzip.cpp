#include "zip/unzip.h"

#include <mutex>
#include <optional>
#include <vector>

#include "base/shared_work.h"
#include "platform/files.h"
#include "platform/native_paths.h"
#include "zip/extraction_places.h"
#include "zip/zip_reader.h"

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;

std::string parentFolder(const std::string& path) { return joinPath({path, ".."}); }

// An entry of the archive and where it lands.
struct LandingEntry {
  ZipEntry entry;
  std::string path;
};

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
  return file->closeWritingOut();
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
  // Every entry is placed first, in the archive's order, up to the first that is refused; the
  // entries before it are then written, on a few threads, as they would be one by one.
  ExtractionPlaces places(destination, limits);
  std::vector<LandingEntry> placed;
  Result<void> refused;
  for (;;) {
    Result<std::optional<ZipEntry>> entry = zip->nextEntry();
    if (!entry) {
      refused = fail(entry.error());
      break;
    }
    if (!*entry) break;
    Result<std::string> path = places.place(**entry);
    if (!path) {
      refused = fail(path.error());
      break;
    }
    placed.push_back({std::move(**entry), std::move(*path)});
  }
  std::mutex told;
  std::vector<std::vector<char>> buffers(sharedWorkers(placed.size()));
  const SharedWorkEnd written =
      doShared(placed.size(), [&](std::size_t k, std::size_t worker) -> Result<void> {
        std::vector<char>& buffer = buffers[worker];
        if (buffer.empty()) buffer.resize(kCopyBuffer);
        const LandingEntry& p = placed[k];
        if (p.entry.isFolder) {
          if (Result<void> made = createFolders(p.path); !made) return made;
        } else if (Result<void> done = writeFileEntry(*zip, p.entry, p.path, buffer); !done) {
          return done;
        }
        if (entryWritten) {
          std::lock_guard lock(told);
          entryWritten();
        }
        return {};
      });
  if (!written.result) {
    // Entries after the failed one that were written beside it go: none after a failure stays.
    for (std::size_t k = written.failedAt + 1; k < written.begun; ++k)
      if (!placed[k].entry.isFolder) ignoreError(removeFile(placed[k].path));
    return written.result;
  }
  if (!refused) return refused;
  return flushTree(cleanPath(destination));
}
