/*
 * Runs an update into a disk fault, then once more without it. The version list waits behind a
 * gate, so the caller's fault takes hold when the first launcher's agent is up but its check has
 * no answer yet. The log, the app folder and, if asked, the free space then show what the failure
 * left. The second launcher gets the same options and signed list, so it has to succeed from that
 * state.
 */
#include "e2e/disk_fault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "e2e/updating_launcher.h"
#include "e2e/world_faults.h"
#include "support/list_gate.h"
#include "support/loopback_server.h"
#include "support/test_server.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Seeded with the length, so the same n gives the same bytes on every run.
std::string randomBytes(std::size_t n) {
  std::mt19937_64 random(n);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Version 1.0.1 with a large file: stored random bytes that fill the archive itself, or
// deflated zeros that take little room until they are extracted, written last.
std::string archiveFor(FaultAt at) {
  std::vector<BuilderEntry> entries = {
      storedEntry("package.json", R"({"name": "agent", "version": "1.0.1"})"),
      storedEntry("src/server.js", "// the agent\n"),
  };
  // Sized against the callers' faults, 3 MiB of room or a 2 MiB file limit: 6 MiB of stored bytes
  // break either during the download, while 12 MiB of zeros deflate to some kilobytes and break
  // either only once extracted.
  if (at == FaultAt::download) {
    entries.push_back(storedEntry("pad.bin", randomBytes(6 * kMiB)));
  } else {
    entries.push_back(deflatedEntry("zeros.bin", std::string(12 * kMiB, '\0')));
  }
  return buildZip(entries);
}

std::uintmax_t freeSpace(const fs::path& folder) { return fs::space(folder).available; }

}  // namespace

// A failed ASSERT returns at once, before fault.lift is called, so a caller whose fault outlives
// the launcher must also undo it on its own. fault.impose must be set.
void updateThroughFault(const DiskFault& fault) {
  UpdatingLauncher u;
  ListGate gate;
  ChildOptions options = u.options(gate.url());
  // One check per launcher while the test runs: what a failed one leaves is seen before another
  // check clears what earlier installations left.
  options.environment["KLV_TEST_UPDATE_INTERVAL_MS"] = "3600000";
  const fs::path data =
      fault.dataParent.empty() ? u.box.perUserDataDir() : placeDataFolder(options, fault.dataParent);
  const fs::path log = data / "logs" / "launcher.log";
  const fs::path apps = data / "app";
  const std::string archive = archiveFor(fault.at);
  const std::string name = fault.at == FaultAt::download ? "padded" : "zeros";
  const std::string list =
      u.publisher.sign(manifestText("1.0.1", publishOnTestServer("agent-1.0.1-" + name + ".zip", archive),
                                    sha256Hex(archive), static_cast<std::int64_t>(archive.size())));
  const fs::path failedFile =
      fault.at == FaultAt::download ? apps / "1.0.1.zip.partial" : apps / "1.0.1.tmp" / "zeros.bin";
  {
    ChildProcess launcher(options);
    ASSERT_TRUE(eventually([&] { return !linesWith(log, "Agent 1.0.0 gestartet").empty(); }));
    ASSERT_TRUE(eventually([&] { return gate.requests() == 1; })) << "the first check waits for the gate";
    fault.impose(launcher);
    // Taken after the fault is imposed, or a ballast file written by it would count as space the
    // update took.
    const std::uintmax_t before = freeSpace(data);
    gate.pass(httpAnswer(200, list));
    ASSERT_TRUE(eventually([&] { return !linesWith(log, "Update:").empty(); }, 60s)) << readFileText(log);
    const std::vector<std::string> failures = linesWith(log, "Update:");
    EXPECT_TRUE(failures[0].ends_with(" Update: write " + pathText(failedFile) + ": " + fault.message))
        << failures[0];
    EXPECT_EQ(namesIn(apps), std::vector<std::string>{}) << "nothing of the version stays";
    if (fault.measureSpace) {
      // The launcher's own log grew by a line, which may take a page.
      const std::uintmax_t after = freeSpace(data);
      // The min keeps the unsigned difference from wrapping when space has grown: 100 before and
      // 150 after give 0.
      EXPECT_LE(before - std::min(before, after), 64u * 1024)
          << before << " bytes free before, " << after << " after";
    }
    EXPECT_EQ(u.box.agentStarts().size(), 1u) << "the running agent is left alone";
    EXPECT_TRUE(linesWith(log, "Agent beendet").empty()) << readFileText(log);
    u.end(launcher);
  }
  if (fault.lift) fault.lift();
  // The next launcher starts the version that ran, and its check installs the new one.
  ChildProcess launcher(options);
  // The gate's count runs on from the first launcher: its one request and this launcher's first
  // make 2.
  ASSERT_TRUE(eventually([&] { return gate.requests() == 2; })) << readFileText(log);
  gate.pass(httpAnswer(200, list));
  ASSERT_TRUE(eventually([&] { return !linesWith(log, "Agent 1.0.1 gestartet").empty(); }, 60s))
      << readFileText(log);
  // Both launchers write to the same log, so each accounts for one start of 1.0.0.
  EXPECT_EQ(linesWith(log, "Agent 1.0.0 gestartet").size(), 2u) << readFileText(log);
  EXPECT_EQ(linesWith(log, "Update 1.0.0 \u2192 1.0.1, Neustart").size(), 1u) << readFileText(log);
  EXPECT_EQ(fs::file_size(apps / "1.0.1" / (fault.at == FaultAt::download ? "pad.bin" : "zeros.bin")),
            fault.at == FaultAt::download ? 6 * kMiB : 12 * kMiB);
  // Still the first launcher's failure alone; the second adds none.
  EXPECT_EQ(linesWith(log, "Update:").size(), 1u) << readFileText(log);
  gate.open(httpAnswer(503, ""));
  u.end(launcher);
}
