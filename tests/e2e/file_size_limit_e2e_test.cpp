// A file-size limit meets the launcher while it installs an update: the same failures as a full
// disk, from another error, and without the privileges that a small file system needs.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "e2e/disk_fault.h"

namespace {

void limitFileSize(const ChildProcess& process, rlim_t bytes) {
  const rlimit limit{.rlim_cur = bytes, .rlim_max = RLIM_INFINITY};
  ASSERT_EQ(prlimit(static_cast<pid_t>(process.pid()), RLIMIT_FSIZE, &limit, nullptr), 0)
      << std::strerror(errno);
}

class FileSizeLimit : public testing::TestWithParam<FaultAt> {};

TEST_P(FileSizeLimit, TheFailedInstallationIsLoggedAndUndoneAndALauncherWithoutTheLimitInstallsTheVersion) {
  // Ignored, the signal stays so in the launcher started after this, and a write past the limit
  // fails instead of ending it.
  std::signal(SIGXFSZ, SIG_IGN);
  updateThroughFault(DiskFault{
      .at = GetParam(),
      .dataParent = {},
      .impose = [](const ChildProcess& launcher) { limitFileSize(launcher, 2 << 20); },
      .lift = {},
      .message = std::strerror(EFBIG),
  });
}

INSTANTIATE_TEST_SUITE_P(WhileInstalling, FileSizeLimit,
                         testing::Values(FaultAt::download, FaultAt::extraction),
                         [](const testing::TestParamInfo<FaultAt>& info) {
                           return info.param == FaultAt::download ? "DuringTheDownload"
                                                                  : "DuringTheExtraction";
                         });

}  // namespace
