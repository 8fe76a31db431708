// Feeds arbitrary bytes to the ZIP reader as an archive: every entry is listed, opened and read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/memory_byte_source.h"
#include "update/zip_reader.h"

namespace {

// Like the extraction, which cuts files at a limit, stop reading an entry after this much.
constexpr std::size_t readLimit = 4 << 20;

void readEntry(zipArchive& archive, const zipEntry& entry) {
  Result<zipEntryData> data = archive.openEntry(entry);
  if (!data) return;
  char buffer[8192];
  for (std::size_t total = 0; total < readLimit;) {
    Result<std::size_t> got = data->read(buffer, sizeof buffer);
    if (!got || *got == 0) return;
    total += *got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  auto source = std::make_unique<memoryByteSource>(std::string(reinterpret_cast<const char*>(bytes), size));
  Result<zipArchive> archive = zipArchive::open(std::move(source));
  if (!archive) return 0;
  for (;;) {
    Result<std::optional<zipEntry>> next = archive->nextEntry();
    if (!next || !*next) return 0;
    readEntry(*archive, **next);
  }
}
