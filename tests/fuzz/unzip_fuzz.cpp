// Extracts the input as an archive, with the launcher's extraction and smaller limits, into a
// fresh folder of a scratch folder that this process alone uses:
//
//   <temporary folder>/unzip_fuzz.XXXXXX/   the process's folder
//       input.zip                           the input
//       canary/                             stays empty
//       scratch/dest/                       the destination, removed after each input
//
// After each input nothing but the destination has changed, and the destination holds only
// folders and regular files, none over the file limit and all together not over the total.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "platform/files.h"
#include "zip/unzip.h"

namespace fs = std::filesystem;

namespace {

constexpr ExtractionLimits kLimits{.fileBytes = 1 << 20, .totalBytes = 4 << 20, .entries = 256};

class ProcessFolder {
 public:
  ProcessFolder() {
    std::string pattern = (fs::temp_directory_path() / "unzip_fuzz.XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "the process's folder is made");
    path = pattern;
    require(createFolders((path / "canary").string()) && createFolders((path / "scratch").string()),
            "the canary and scratch folders are made");
  }
  ~ProcessFolder() { ignoreError(removeTree(path.string())); }

  fs::path path;
};

// The names directly in a folder.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, error))
    names.insert(e.path().filename());
  require(!error, "the folder can be listed");
  return names;
}

void checkDestination(const fs::path& destination) {
  require(fs::is_directory(fs::symlink_status(destination)), "the destination is a folder");
  std::error_code error;
  std::uintmax_t total = 0;
  for (auto it = fs::recursive_directory_iterator(destination, error); !error && it != fs::end(it);
       it.increment(error)) {
    fs::file_status status = it->symlink_status();
    require(!fs::is_symlink(status), "the extraction creates no link");
    require(fs::is_directory(status) || fs::is_regular_file(status),
            "the extraction creates folders and files only");
    if (!fs::is_regular_file(status)) continue;
    std::uintmax_t size = it->file_size();
    require(size <= static_cast<std::uintmax_t>(kLimits.fileBytes), "no file is over the file limit");
    total += size;
  }
  require(!error, "the destination can be walked");
  require(total <= static_cast<std::uintmax_t>(kLimits.totalBytes),
          "the files together are not over the total limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const ProcessFolder folder;
  const fs::path archive = folder.path / "input.zip";
  const fs::path scratch = folder.path / "scratch";
  const fs::path destination = scratch / "dest";
  require(bool(writeFile(archive.string(), std::string_view(reinterpret_cast<const char*>(bytes), size))),
          "the input is written");

  ignoreError(unzip(archive.string(), destination.string(), kLimits));

  require(namesIn(folder.path) == std::set<std::string>{"canary", "input.zip", "scratch"},
          "nothing is written beside the scratch folder");
  require(namesIn(folder.path / "canary").empty(), "nothing is written into the canary folder");
  std::set<std::string> inScratch = namesIn(scratch);
  require(inScratch.empty() || inScratch == std::set<std::string>{"dest"},
          "nothing is written beside the destination");
  if (!inScratch.empty()) checkDestination(destination);
  require(bool(removeTree(destination.string())), "the destination is removed");
  return 0;
}
