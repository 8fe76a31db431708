/*
 * Reads the file in pieces of 1 MiB and feeds each to one running hash, so memory use stays fixed
 * and the size and the digest describe the same bytes.
 */
#include "archive_facts.h"

#include <vector>

#include "base/sha256.h"
#include "platform/input_file.h"

[[nodiscard]] Result<ArchiveFacts> measureArchive(const std::string& path) {
  Result<InputFile> file = InputFile::open(path);
  if (!file) return fail(file.error());
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    Result<std::size_t> n = file->readAt(offset, buffer.data(), buffer.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    hash.add(std::string_view(buffer.data(), *n));
    // A read may return less than the buffer holds, so the offset grows by what was read.
    offset += *n;
  }
  auto digest = hash.digest();
  return ArchiveFacts{static_cast<std::int64_t>(offset), hexText(digest.data(), digest.size())};
}
