// The disk fills while the launcher installs an update: its data folder lies on a small file
// system that tests/e2e/with_small_disk.sh mounted for this program alone, nearly filled by a
// ballast file until the test frees the space again.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/disk_fault.h"
#include "e2e/world_faults.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kRoomLeft = 3 << 20;

// A folder of the small disk, and the ballast beside it, gone with the test.
class OnSmallDisk {
 public:
  explicit OnSmallDisk(const fs::path& disk) : folder_(disk / "case"), ballast_(disk / "ballast") {
    fs::create_directories(folder_);
  }
  OnSmallDisk(const OnSmallDisk&) = delete;
  OnSmallDisk& operator=(const OnSmallDisk&) = delete;
  ~OnSmallDisk() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove(ballast_, ignored);
  }

  const fs::path& folder() const { return folder_; }
  // Fills the disk up to the room given.
  void fill(std::uintmax_t room) const {
    writeFileText(ballast_, std::string(fs::space(folder_).available - room, '\0'));
  }
  void free() const { fs::remove(ballast_); }

 private:
  fs::path folder_;
  fs::path ballast_;
};

class DiskFull : public testing::TestWithParam<FaultAt> {};

TEST_P(DiskFull, TheFailedInstallationIsLoggedAndUndoneAndALauncherAfterSpaceIsFreedInstallsTheVersion) {
  std::optional<fs::path> disk = smallDisk();
  if (!disk) GTEST_SKIP() << whyNoSmallDisk();
  OnSmallDisk space(*disk);
  updateThroughFault(DiskFault{
      .at = GetParam(),
      .dataParent = space.folder(),
      .impose = [&space](const ChildProcess&) { space.fill(kRoomLeft); },
      .lift = [&space] { space.free(); },
      .message = diskFullMessage(),
      .measureSpace = true,
  });
}

INSTANTIATE_TEST_SUITE_P(WhileInstalling, DiskFull, testing::Values(FaultAt::download, FaultAt::extraction),
                         [](const testing::TestParamInfo<FaultAt>& info) {
                           return info.param == FaultAt::download ? "DuringTheDownload"
                                                                  : "DuringTheExtraction";
                         });

}  // namespace
