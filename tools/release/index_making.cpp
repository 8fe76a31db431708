#include "index_making.h"

#include <vector>

#include "base/sha256.h"
#include "zip/zip_reader.h"

namespace {

// The SHA-256 of an entry's content, read to its end so that the reader checks it whole.
[[nodiscard]] Result<std::string> contentDigest(ZipArchive& archive, const ZipEntry& entry) {
  Result<ZipEntryData> data = archive.openEntry(entry);
  if (!data) return fail(data.error());
  Sha256 hash;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    Result<std::size_t> n = data->read(buffer.data(), buffer.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    hash.add(std::string_view(buffer.data(), *n));
  }
  auto digest = hash.digest();
  return hexText(digest.data(), digest.size());
}

}  // namespace

Result<ArchiveIndex> indexArchive(const std::string& path, const ArchiveFacts& facts) {
  Result<ZipArchive> archive = ZipArchive::openFile(path);
  if (!archive) return fail(archive.error());
  ArchiveIndex index{facts.size, facts.sha256, {}};
  for (;;) {
    Result<std::optional<ZipEntry>> entry = archive->nextEntry();
    if (!entry) return fail(entry.error());
    if (!*entry) return index;
    const ZipEntry& e = **entry;
    // A folder's path ends in "/" also where the archive marks it a folder by its attributes alone.
    const std::string path = e.isFolder && !e.name.ends_with('/') ? e.name + "/" : e.name;
    IndexEntry indexed{path,
                       static_cast<std::int64_t>(e.size),
                       "",
                       static_cast<std::int64_t>(e.localHeaderOffset),
                       static_cast<std::int64_t>(e.compressedSize),
                       e.method,
                       e.crc32};
    if (!e.isFolder) {
      Result<std::string> digest = contentDigest(*archive, e);
      if (!digest) return fail(e.name + ": " + digest.error().text);
      indexed.sha256 = *digest;
    }
    index.entries.push_back(std::move(indexed));
  }
}
