// Feeds arbitrary bytes to the ZIP reader as an archive: every entry is listed, opened and read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/memory_byte_source.h"
#include "zip/zip_reader.h"

namespace {

// Like the extraction, which cuts files at a limit, stop reading after this much data in all: many
// entries may share one highly compressed stream, and inflating it again and again is no finding.
constexpr std::size_t readBudget = 16 << 20;

// Reads an entry to its end or until the budget is spent.
void readEntry(ZipArchive& archive, const ZipEntry& entry, std::size_t& budget) {
  Result<ZipEntryData> data = archive.openEntry(entry);
  if (!data) return;
  char buffer[8192];
  while (budget > 0) {
    Result<std::size_t> got = data->read(buffer, std::min(sizeof buffer, budget));
    if (!got || *got == 0) return;
    budget -= *got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  auto source = std::make_unique<MemoryByteSource>(std::string(reinterpret_cast<const char*>(bytes), size));
  Result<ZipArchive> archive = ZipArchive::open(std::move(source));
  if (!archive) return 0;
  std::size_t budget = readBudget;
  for (;;) {
    Result<std::optional<ZipEntry>> next = archive->nextEntry();
    if (!next || !*next) return 0;
    readEntry(*archive, **next, budget);
  }
}
