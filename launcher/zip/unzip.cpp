#include "zip/unzip.h"

#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/native_paths.h"
#include "zip/entry_names.h"
#include "zip/entry_path.h"
#include "zip/windows_names.h"
#include "zip/zip_reader.h"

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;

std::string parentFolder(const std::string& path) { return joinPath({path, ".."}); }

Error refusedPath() { return Error{"ungültiger Pfad im ZIP"}; }

// The part of a landed path below the cleaned destination; empty for the destination itself.
std::string_view below(std::string_view path, std::string_view root) {
  path.remove_prefix(root.size());
  while (!path.empty() && path.front() == nativeSeparator) path.remove_prefix(1);
  return path;
}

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

// One archive's extraction: where its entries land and what they may take.
class Extraction {
 public:
  Extraction(const std::string& destination, const ExtractionLimits& limits)
      : root_(cleanPath(destination)), budget_(limits), names_(nativeSeparator), buffer_(kCopyBuffer) {}

  [[nodiscard]] Result<void> write(ZipArchive& archive, const ZipEntry& entry) {
    if (Result<void> counted = budget_.takeEntry(); !counted) return counted;
    Result<std::string> path = place(entry);
    if (!path) return fail(path.error());
    if (entry.isFolder) {
      ignoreError(createFolders(*path));
      return {};
    }
    if (Result<void> taken = budget_.takeFile(entry); !taken) return taken;
    return writeFileEntry(archive, entry, *path, buffer_);
  }

 private:
  // Where the entry lands, or why it may not.
  [[nodiscard]] Result<std::string> place(const ZipEntry& entry) {
    std::optional<std::string> path = entryPath(root_, entry.name);
    if (!path || !windowsCanHold(entry.name)) return fail(refusedPath());
    std::optional<std::string> spelled = names_.admit(below(*path, root_), entry.isFolder);
    if (!spelled) return fail(refusedPath());
    return joinPath({root_, *spelled});
  }

  std::string root_;
  ExtractionBudget budget_;
  EntryNames names_;
  std::vector<char> buffer_;
};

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
  Extraction extraction(destination, limits);
  for (;;) {
    Result<std::optional<ZipEntry>> entry = zip->nextEntry();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    if (Result<void> written = extraction.write(*zip, **entry); !written) return written;
    if (entryWritten) entryWritten();
  }
  return flushTree(cleanPath(destination));
}
