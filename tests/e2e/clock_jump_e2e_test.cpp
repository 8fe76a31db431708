// The wall clock jumps by hours while the launcher runs: forward, then back past its start, between
// pauses and in the middle of one. The launcher preloads tests/support/clock_shift.c, which adds
// the shift that the test writes to every reading of the wall clock; the machine's clock is left
// alone. The restart pauses and the periodic checks keep to the monotonic clock, only the log's
// time stamps follow the jumps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "e2e/updating_launcher.h"
#include "support/agent_installation.h"
#include "support/list_gate.h"
#include "support/loopback_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kRestartPause = 300ms;
constexpr auto kCheckInterval = 400ms;
constexpr std::chrono::seconds kJump = 3h;
// Each stretch of the run waits for this many restarts and checks.
constexpr int kEvents = 4;

// The shift that the preloaded library reads, written whole so that no reading sees half of it.
class ClockShift {
 public:
  ClockShift() { set(0s); }
  ClockShift(const ClockShift&) = delete;
  ClockShift& operator=(const ClockShift&) = delete;
  ~ClockShift() {
    std::error_code ignored;
    fs::remove(file_, ignored);
  }

  void set(std::chrono::seconds shift) const {
    const fs::path next = fs::path(file_) += ".new";
    writeFileText(next, std::to_string(shift.count()));
    fs::rename(next, file_);
  }

 private:
  fs::path file_ = buildPath(CLOCK_SHIFT_FILE);
};

// A log line's time stamp (2006/01/02 15:04:05) as seconds of its own calendar; only
// differences between stamps are compared, so the zone does not matter.
std::chrono::seconds stampOf(const std::string& line) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second), 6)
      << line;
  const std::chrono::sys_days date{std::chrono::year(year) / month / day};
  return date.time_since_epoch() + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

struct JumpingClockLauncher {
  JumpingClockLauncher() {
    writeFileText(u.box.agentDir() / "app" / "fake-agent.txt", "exit=1\n");
    // Every check is answered at once, and counted.
    gate.open(httpAnswer(503, ""));
  }

  ChildOptions options() const {
    ChildOptions o = u.options(gate.url());
    o.environment["KLV_TEST_RESTART_PAUSE_MS"] = std::to_string(kRestartPause.count());
    o.environment["KLV_TEST_UPDATE_INTERVAL_MS"] = std::to_string(kCheckInterval.count());
    // Under Wine these two reach no Windows program: Wine starts one with the Unix environment of
    // the program that starts it, which the test's command gives them (tests/CMakeLists.txt).
    o.environment["LD_PRELOAD"] = CLOCK_SHIFT_LIBRARY;
    o.environment["KLV_CLOCK_SHIFT_FILE"] = CLOCK_SHIFT_FILE;
    o.environment["TZ"] = "UTC";
    return o;
  }

  std::vector<std::string> restarts() const { return linesWith(u.log(), "Neustart in"); }

  // Runs until kEvents more restarts and checks have happened: none stalls. A pause timed with
  // the monotonic clock can only make them fewer than the time passed allows, never more: none
  // bursts. A slow machine makes them fewer too.
  void expectSteady(const std::string& stretch) const {
    const std::size_t restartsBefore = restarts().size();
    const int checksBefore = gate.requests();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually(
        [&] {
          return restarts().size() >= restartsBefore + kEvents && gate.requests() >= checksBefore + kEvents;
        },
        60s))
        << stretch << ": " << restarts().size() - restartsBefore << " restarts and "
        << gate.requests() - checksBefore << " checks\n"
        << readFileText(u.log());
    const auto passed = std::chrono::steady_clock::now() - started;
    EXPECT_LE(restarts().size() - restartsBefore, static_cast<std::size_t>(passed / kRestartPause) + 2)
        << stretch << " in " << std::chrono::duration_cast<std::chrono::milliseconds>(passed).count()
        << " ms";
    EXPECT_LE(gate.requests() - checksBefore, passed / kCheckInterval + 2)
        << stretch << " in " << std::chrono::duration_cast<std::chrono::milliseconds>(passed).count()
        << " ms";
  }

  // The stamp of the log's last line, which was written after everything before this call.
  std::chrono::seconds lastStamp() const { return stampOf(fileLines(u.log()).back()); }

  UpdatingLauncher u;
  ListGate gate;
};

TEST(ClockJump, RestartPausesAndPeriodicChecksKeepToMonotonicTimeWhileTheLogFollowsTheWallClock) {
  JumpingClockLauncher j;
  ClockShift shift;
  ChildProcess launcher(j.options());
  ASSERT_NO_FATAL_FAILURE(j.expectSteady("before the jumps"));
  const std::chrono::seconds started = stampOf(fileLines(j.u.log()).front());

  const std::chrono::seconds beforeForward = j.lastStamp();
  shift.set(kJump);
  ASSERT_NO_FATAL_FAILURE(j.expectSteady("after the jump forward"));
  const std::chrono::seconds afterForward = j.lastStamp();
  EXPECT_GE(afterForward - beforeForward, kJump);
  EXPECT_LE(afterForward - beforeForward, kJump + 10min);

  shift.set(-kJump);
  ASSERT_NO_FATAL_FAILURE(j.expectSteady("after the jump back"));
  const std::chrono::seconds afterBack = j.lastStamp();
  EXPECT_GE(afterBack - afterForward, -2 * kJump);
  EXPECT_LE(afterBack - afterForward, -2 * kJump + 10min);
  EXPECT_LT(afterBack, started) << "back past the launcher's start";

  // Every pause was the one set, whatever the wall clock did.
  for (const std::string& line : j.restarts()) EXPECT_TRUE(line.ends_with("Neustart in 300ms")) << line;
  j.u.end(launcher);
  EXPECT_EQ(linesWith(j.u.log(), "Update: Versionsliste HTTP 503").size(),
            static_cast<std::size_t>(j.gate.requests()))
      << "each check that the gate counted was logged";
}

// A pause in progress while the wall clock jumps ends when its own time has passed: neither at
// once (a wait for a wall-clock deadline that the jump forward passed) nor hours later (one that
// the jump back put off). The test ends each agent itself, so that the pause after it cannot
// begin before that moment.
TEST(ClockJump, APauseInProgressEndsOnTimeWhenTheWallClockJumps) {
  constexpr auto kLongPause = 4s;
  UpdatingLauncher u;
  ListGate gate;
  gate.open(httpAnswer(503, ""));
  ClockShift shift;
  ChildOptions options = u.options(gate.url());
  options.environment["KLV_TEST_RESTART_PAUSE_MS"] = std::to_string(kLongPause / 1ms);
  options.environment["KLV_TEST_UPDATE_INTERVAL_MS"] = "3600000";
  options.environment["LD_PRELOAD"] = CLOCK_SHIFT_LIBRARY;
  options.environment["KLV_CLOCK_SHIFT_FILE"] = CLOCK_SHIFT_FILE;
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return u.box.agentStarts().size() == 1; }, 60s));

  const struct {
    const char* jump;
    std::chrono::seconds shift;
  } jumps[] = {{"back", -kJump}, {"forward", kJump}};
  for (const auto& [jump, to] : jumps) {
    const std::size_t starts = u.box.agentStarts().size();
    const std::size_t pauses = linesWith(u.log(), "Neustart in").size();
    const auto ended = std::chrono::steady_clock::now();
    killProcess(u.box.agentStarts().back());
    ASSERT_TRUE(eventually([&] { return linesWith(u.log(), "Neustart in").size() > pauses; }, 60s)) << jump;
    shift.set(to);
    // Hours late, a pause that followed the wall clock would fail this; the bound allows for a slow
    // machine.
    ASSERT_TRUE(eventually([&] { return u.box.agentStarts().size() > starts; }, kLongPause + 60s))
        << "the jump " << jump << " held the pause up";
    EXPECT_GE(std::chrono::steady_clock::now() - ended, kLongPause)
        << "the jump " << jump << " cut the pause short";
  }
  EXPECT_EQ(linesWith(u.log(), "Neustart in 4s").size(), 2u) << readFileText(u.log());
  u.end(launcher);
}

}  // namespace
