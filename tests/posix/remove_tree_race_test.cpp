// Removing a folder while another process swaps one of its folders for a link, at the moment the
// removal has begun to empty that folder: the removal goes on in the folder that was moved, and
// never reaches where the link points, although that holds files of the same names.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/posix/owned_fd.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;  // the removal's window: the swap comes at its first file

std::string fileName(int i) { return "f" + std::to_string(i); }

// One removal of root/v, whose folder a is swapped for a link to kept once the removal has
// deleted its first file there; false when the removal was through a before the swap came.
bool removeWhileSwapping(const fs::path& root, const fs::path& kept) {
  for (int i = 0; i < kFiles; ++i) writeFileText(root / "v" / "a" / fileName(i), "x");
  OwnedFd watch(inotify_init1(IN_CLOEXEC));
  if (watch.get() < 0 || inotify_add_watch(watch.get(), pathText(root / "v" / "a").c_str(), IN_DELETE) < 0)
    return false;
  std::thread remover([&] { std::ignore = removeTree(pathText(root / "v")); });
  char event[4096];
  std::error_code moved;
  if (::read(watch.get(), event, sizeof event) > 0) {
    fs::rename(root / "v" / "a", root / "moved", moved);
    if (!moved) fs::create_directory_symlink(kept, root / "v" / "a");
  }
  remover.join();
  return !moved;
}

}  // namespace

TEST(RemoveTreeRace, AFolderSwappedForALinkDuringTheRemovalTakesNothingOfWhereItPoints) {
  TempFolder home;
  for (int i = 0; i < kFiles; ++i) writeFileText(home / "kept" / fileName(i), "keep me");
  // A removal that outran the swap (a loaded machine) proves nothing: it is made again.
  fs::path root;
  for (int attempt = 0; attempt < 20; ++attempt) {
    root = home / ("attempt" + std::to_string(attempt));
    if (removeWhileSwapping(root, home / "kept")) break;
    root.clear();
  }
  ASSERT_FALSE(root.empty()) << "every removal was through before the swap";
  int kept = 0;
  for (int i = 0; i < kFiles; ++i) kept += fs::exists(home / "kept" / fileName(i));
  EXPECT_EQ(kept, kFiles);
  EXPECT_TRUE(fs::is_empty(root / "moved")) << "the removal went on where it had begun";
}
