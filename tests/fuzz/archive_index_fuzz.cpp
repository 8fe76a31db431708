// Feeds arbitrary bytes to the reading of an archive's index, which comes from the download server
// and is trusted only once its digest matches the signed list's: every error is a value that says
// the index is unusable; an index that reads holds only entries within its archive, files with
// digests and folders without, and reads back the same from the text the publisher's tool writes
// of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "update/archive_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<ArchiveIndex> index = readArchiveIndex(text);
  if (!index) {
    require(index.error().text.starts_with("Index unbrauchbar: "),
            "an index error says the index is unusable");
    return 0;
  }
  for (const IndexEntry& e : index->entries) {
    require(!e.path.empty(), "every entry has a path");
    require(e.offset >= 0 && e.offset < index->archiveSize, "an entry's header lies in the archive");
    require(e.compressedSize >= 0 && e.compressedSize <= index->archiveSize - e.offset,
            "an entry's data lies in the archive");
    require(e.path.ends_with('/') ? e.sha256.empty() && e.size == 0 : e.sha256.size() == 64,
            "files have digests and folders none");
    require(e.method == 0 || e.method == 8, "only the methods the extraction knows");
  }
  Result<ArchiveIndex> again = readArchiveIndex(archiveIndexText(*index));
  require(again.has_value(), "the index as the tool writes it reads");
  require(again->archiveSize == index->archiveSize && again->archiveSha256 == index->archiveSha256,
          "the index reads back as it was");
  require(again->entries == index->entries, "each entry reads back as it was");
  return 0;
}
