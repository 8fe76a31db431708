// The logind sleep inhibitor: without a system bus the request fails and holds nothing; where
// logind answers, the inhibitor's descriptor is held until released.
#include "platform/sleep_blocker.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "posix/env_override.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::set<int> openDescriptors() {
  std::set<int> fds;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd"))
    fds.insert(std::stoi(e.path().filename().string()));
  return fds;
}

}  // namespace

TEST(SleepBlocker, WithoutASystemBusTheRequestFailsAndHoldsNothing) {
  TempFolder dir;
  EnvOverride bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  std::set<int> before = openDescriptors();
  SleepBlocker blocker;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<void> awake = blocker.keepAwake(true);
    ASSERT_FALSE(awake);
    EXPECT_TRUE(awake.error().text.starts_with("Inhibit sleep: system bus: ")) << awake.error().text;
    EXPECT_EQ(openDescriptors(), before);
  }
  EXPECT_TRUE(blocker.keepAwake(false));
}

TEST(SleepBlocker, TheInhibitorIsHeldUntilReleasedAndNeverInherited) {
  std::set<int> before = openDescriptors();
  {
    SleepBlocker blocker;
    if (Result<void> awake = blocker.keepAwake(true); !awake)
      GTEST_SKIP() << "no logind here: " << awake.error().text;
    std::set<int> held = openDescriptors();
    std::vector<int> added;
    for (int fd : held)
      if (!before.count(fd)) added.push_back(fd);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(fcntl(added[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(blocker.keepAwake(true));
    EXPECT_EQ(openDescriptors(), held);  // asked again, the one inhibitor is kept
    EXPECT_TRUE(blocker.keepAwake(false));
    EXPECT_EQ(openDescriptors(), before);
    ASSERT_TRUE(blocker.keepAwake(true));
  }
  EXPECT_EQ(openDescriptors(), before);  // the blocker's end releases what it held
}
