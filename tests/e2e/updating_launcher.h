#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/launcher_sandbox.h"
#include "support/loopback_socket.h"
#include "support/signed_list.h"

// The lines of a log that hold part.
inline std::vector<std::string> linesWith(const std::filesystem::path& log, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : fileLines(log))
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// The versions started by the launcher runs since the log had this many lines, in order.
inline std::vector<std::string> startsSince(const std::filesystem::path& log, std::size_t lines) {
  std::vector<std::string> started;
  std::vector<std::string> all = fileLines(log);
  for (std::size_t i = lines; i < all.size(); ++i) {
    std::size_t at = all[i].find(" Agent ");
    std::size_t end = all[i].find(" gestartet");
    if (at != std::string::npos && end != std::string::npos)
      started.push_back(all[i].substr(at + 7, end - at - 7));
  }
  return started;
}

// A sandbox whose launcher is the test build, told where the list lies and whose key to trust,
// with short update waits.
struct UpdatingLauncher {
  UpdatingLauncher() : box(builtUpdateLauncher()) {}

  ChildOptions options(const std::string& listURL) const {
    ChildOptions o = box.options();
    o.environment["KLV_TEST_UPDATE_PUBLIC_KEY"] = publisher.publicKeyBase64;
    o.environment["KLV_TEST_VERSION_LIST_URL"] = listURL;
    o.environment["KLV_TEST_FIRST_UPDATE_DELAY_MS"] = "500";
    o.environment["KLV_TEST_UPDATE_INTERVAL_MS"] = "700";
    o.environment["KLV_TEST_RETENTION_PAUSE_MS"] = "1500";
    o.environment["KLV_TEST_DOWNLOAD_RETRY_PAUSE_MS"] = "100";
    // The update waits for an agent that prints: another test's agent must not be asked.
    o.environment["KLV_TEST_PORT"] = std::to_string(agentPort);
    return o;
  }

  std::filesystem::path log() const { return box.perUserDataDir() / "logs" / "launcher.log"; }
  std::filesystem::path apps() const { return box.perUserDataDir() / "app"; }

  void end(ChildProcess& launcher) const {
    launcher.endSession();
    EXPECT_EQ(launcher.wait(std::chrono::seconds(30)), std::optional<int>(0));
  }

  LauncherSandbox box;
  TestPublisher publisher;
  int agentPort = unusedLoopbackPort();
};
