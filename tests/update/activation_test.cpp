// Activating an installed update: at once when the agent prints nothing, else once it prints no
// more or has printed for too long, and never while the version before it is on probation. Time
// passes on a clock that the test drives, the printer's answers are scripted, and so is what
// happens during the pauses of the task that waits.
#include "update/activation.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <nlohmann/json.hpp>
#include <tuple>

#include "agent/probation.h"
#include "agent/versions.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/manual_clock.h"
#include "support/recorded_texts.h"
#include "support/succeeded.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The agent's run as the agent slot holds it: an activation restarts the agent by killing it,
// which this one counts.
class CountedAgent final : public RunningProcess {
 public:
  long pid() const override { return 0; }
  Result<void> wait() override { return {}; }
  void kill() override { ++kills; }

  std::atomic<int> kills{0};
};

// A version offered to the activation: before the waiting task's first pause (-1), or during
// the pause of that number (from 0).
struct Offer {
  int duringPause;
  const char* version;
};

struct ActivationCase {
  const char* name;
  std::vector<Offer> offers;
  std::vector<bool> printing;  // the printer's answers, in the order they are asked for
  // The waiting task's pause during which the time of the probation under way ends (-1: none),
  // and whether the version's run became ready by then.
  int probationEndsDuringPause = -1;
  bool probationRunReady = true;

  std::vector<bool> atOnce;  // what activateWhenIdle gave for the offers before the first pause
  std::size_t waitingPauses;
  int restartsWhileWaiting;      // seen at every pause of the waiting task
  std::vector<std::string> log;  // the launcher log's update lines
  std::vector<std::string> status;
  std::vector<std::string> notices;
  const char* onProbation;  // at the end
};

// One case on a launcher that runs 1.0.0, with the versions 1.0.1 and 1.0.2 installed, on a
// ManualClock with the launcher's own pauses. The waiting task's pauses (awakePause) pass at once,
// after what the case does during them. The pauses of the probation and of the retention are
// held until the case ends the probation's time or the test ends, so that neither decides or
// deletes anything behind the test's back.
class ActivationRun {
 public:
  explicit ActivationRun(const ActivationCase& c)
      : case_(c), state_(inst_.state()), status_(state_.status), notices_(state_.notices) {
    state_.clock = &clock_;
    settleLifecycle(state_);
    runVersion(pathText(inst_.baseApp()));
    state_.agent.attach(agent_);
    clock_.duringPause([this](std::size_t pause) { duringPause(pause); });
  }
  ActivationRun(const ActivationRun&) = delete;
  ActivationRun& operator=(const ActivationRun&) = delete;
  ~ActivationRun() { end(); }

  // Makes the offers before the first pause, waits for the case's notices, then ends every task.
  void play() {
    for (const Offer& offer : case_.offers) {
      if (offer.duringPause < 0) atOnce_.push_back(install(offer.version));
    }
    EXPECT_TRUE(eventually([&] { return notices_.get().size() >= case_.notices.size(); }))
        << ::testing::PrintToString(notices_.get());
    end();
  }

  void check() {
    const ActivationCase& c = case_;
    EXPECT_EQ(atOnce_, c.atOnce);
    EXPECT_EQ(printingAsked_.load(), c.printing.size()) << "the printer was asked as often as scripted";
    EXPECT_EQ(waitingPauses_, c.waitingPauses);
    EXPECT_EQ(restartsSeen_, std::vector<int>(c.waitingPauses, c.restartsWhileWaiting));
    std::vector<std::string> updates;
    for (const std::string& m : logMessages(inst_.launcherLog()))
      if (m.starts_with("Update ")) updates.push_back(m);
    EXPECT_EQ(updates, c.log);
    EXPECT_EQ(status_.get(), c.status);
    EXPECT_EQ(notices_.get(), c.notices);
    const std::size_t activations = static_cast<std::size_t>(std::count_if(
        c.log.begin(), c.log.end(), [](const std::string& l) { return l.ends_with(", Neustart"); }));
    const std::size_t takenBack =
        static_cast<std::size_t>(std::count_if(c.log.begin(), c.log.end(), [](const std::string& l) {
          return l.find("zur\u00fcckgenommen") != l.npos;
        }));
    EXPECT_EQ(agent_->kills.load(), static_cast<int>(activations + takenBack)) << "one restart for each";
    EXPECT_EQ(recordedIn(VersionStage::failed).size(), takenBack);
    EXPECT_EQ(state_.lifecycle.onProbation(), c.onProbation);
    EXPECT_EQ(recordedIn(VersionStage::probation), std::vector<std::string>{c.onProbation});
    EXPECT_EQ(state_.lifecycle.pending(installedVersions(state_.dataDir), "1.0.0"), "");
  }

 private:
  // A version is installed when it is offered: one found on the disk would be pending already.
  bool install(const std::string& version) {
    inst_.addVersion(version, version);
    return activateWhenIdle(state_, version, printing());
  }

  PrintingProbe printing() {
    return [this] {
      const std::size_t asked = printingAsked_++;
      // Past the script the agent prints on, so that only the wait's limit activates.
      return asked < case_.printing.size() ? static_cast<bool>(case_.printing[asked]) : true;
    };
  }

  // The versions in stage in the data folder's record, which a launcher started after a power
  // cut reads.
  std::vector<std::string> recordedIn(VersionStage stage) const {
    std::vector<std::string> versions;
    Result<LifecycleRecord> record = decodeLifecycle(readFileText(inst_.dataDir() / kLifecycleFile));
    EXPECT_TRUE(record);
    if (!record) return versions;
    for (const auto& [version, v] : record->versions)
      if (v.stage == stage) versions.push_back(version);
    return versions;
  }

  void duringPause(std::size_t pause) {
    const std::chrono::milliseconds length = clock_.pauses().at(pause);
    if (length != state_.fixed.awakePause) {
      hold(length == state_.fixed.probationTime);
      return;
    }
    // Only the waiting task pauses for awakePause, one pause at a time.
    const int waiting = static_cast<int>(waitingPauses_++);
    restartsSeen_.push_back(agent_->kills.load());
    for (const Offer& offer : case_.offers) {
      if (offer.duringPause == waiting) std::ignore = install(offer.version);
    }
    if (waiting == case_.probationEndsDuringPause) endProbationTime();
  }

  // The version on probation has been running since its activation; its time ends now.
  void endProbationTime() {
    const std::string version = state_.lifecycle.onProbation();
    ASSERT_FALSE(version.empty());
    runVersion(pathText(inst_.dataDir() / "app" / version));
    if (case_.probationRunReady) probationRunReady(state_, version);
    {
      std::lock_guard lock(mu_);
      ++probationsReleased_;
    }
    released_.notify_all();
    EXPECT_TRUE(eventually([&] { return state_.lifecycle.onProbation().empty(); }));
  }

  // Holds a pause of the probation (released by endProbationTime) or of the retention until the
  // test ends.
  void hold(bool probation) {
    std::unique_lock lock(mu_);
    const int ticket = probation ? probationsHeld_++ : -1;
    released_.wait(lock, [&] { return ending_ || (probation && ticket < probationsReleased_); });
  }

  // What the supervisor does for the next run: it takes the restart that was asked for, if any,
  // and claims the folder.
  void runVersion(const std::string& folder) {
    while (state_.agent.claimRun(folder) == RunClaim::pickAgain) {
    }
  }

  // Stops every task and lets the held pauses end, which then decide nothing.
  void end() {
    state_.tasks.requestStop();
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    released_.notify_all();
    state_.tasks.stopAndJoin();
  }

  const ActivationCase& case_;
  AgentInstallation inst_;
  LauncherState& state_;
  ManualClock clock_;
  RecordedTexts status_;
  RecordedTexts notices_;
  std::shared_ptr<CountedAgent> agent_ = std::make_shared<CountedAgent>();
  std::atomic<std::size_t> printingAsked_{0};
  std::vector<bool> atOnce_;
  // Written by the waiting task only, read once every task has ended.
  std::size_t waitingPauses_ = 0;
  std::vector<int> restartsSeen_;

  std::mutex mu_;
  std::condition_variable released_;
  int probationsHeld_ = 0;
  int probationsReleased_ = 0;
  bool ending_ = false;
};

std::vector<bool> printingFor(std::size_t answers, bool last) {
  std::vector<bool> printing(answers, true);
  if (answers > 0) printing.back() = last;
  return printing;
}

const std::string kWait1 = "Update 1.0.1 bereit, Neustart nach dem Druck";
const std::string kWait2 = "Update 1.0.2 bereit, Neustart nach dem Druck";
const std::string kWait2Probation = "Update 1.0.2 bereit, Neustart nach der Probezeit von 1.0.1";
const std::string kWait2Shown = "Update 1.0.2 bereit, Neustart nach der Probezeit der laufenden Version";
const std::string kDone1 = "Update installiert: 1.0.1";
const std::string kDone2 = "Update installiert: 1.0.2";

TEST(Activation, WaitsForThePrinterAndForTheProbationBeforeIt) {
  // With the launcher's own values: the printer is asked every 60 s, for at most two hours.
  const ActivationCase cases[] = {
      {.name = "nothing printing: activated at once",
       .offers = {{-1, "1.0.1"}},
       .printing = {false},
       .atOnce = {true},
       .waitingPauses = 0,
       .restartsWhileWaiting = 0,
       .log = {"Update 1.0.0 \u2192 1.0.1, Neustart"},
       .status = {kDone1},
       .notices = {kDone1},
       .onProbation = "1.0.1"},
      {.name = "printing: activated at the first answer of none, each a pause later",
       .offers = {{-1, "1.0.1"}},
       .printing = {true, true, true, false},
       .atOnce = {false},
       .waitingPauses = 3,
       .restartsWhileWaiting = 0,
       .log = {kWait1, "Update 1.0.0 \u2192 1.0.1, Neustart"},
       .status = {kWait1, kDone1},
       .notices = {kDone1},
       .onProbation = "1.0.1"},
      {.name = "printing for two hours: activated all the same",
       .offers = {{-1, "1.0.1"}},
       .printing = printingFor(121, true),
       .atOnce = {false},
       .waitingPauses = 120,
       .restartsWhileWaiting = 0,
       .log = {kWait1, "Update 1.0.1: Druck l\u00e4uft seit 2h0m0s, Neustart trotzdem",
               "Update 1.0.0 \u2192 1.0.1, Neustart"},
       .status = {kWait1, kDone1},
       .notices = {kDone1},
       .onProbation = "1.0.1"},
      {.name = "a newer version replaces the waiting one, which is never activated",
       .offers = {{-1, "1.0.1"}, {1, "1.0.2"}},
       .printing = {true, true, true, false},
       .atOnce = {false},
       .waitingPauses = 2,
       .restartsWhileWaiting = 0,
       .log = {kWait1, kWait2, "Update 1.0.0 \u2192 1.0.2, Neustart"},
       .status = {kWait1, kWait2, kDone2},
       .notices = {kDone2},
       .onProbation = "1.0.2"},
      {.name = "a newer version keeps the wait's start: two hours after the first",
       .offers = {{-1, "1.0.1"}, {59, "1.0.2"}},
       .printing = printingFor(122, true),
       .atOnce = {false},
       .waitingPauses = 120,
       .restartsWhileWaiting = 0,
       .log = {kWait1, kWait2, "Update 1.0.2: Druck l\u00e4uft seit 2h0m0s, Neustart trotzdem",
               "Update 1.0.0 \u2192 1.0.2, Neustart"},
       .status = {kWait1, kWait2, kDone2},
       .notices = {kDone2},
       .onProbation = "1.0.2"},
      {.name = "the waiting version offered again is announced once",
       .offers = {{-1, "1.0.1"}, {0, "1.0.1"}},
       .printing = {true, true, false},
       .atOnce = {false},
       .waitingPauses = 1,
       .restartsWhileWaiting = 0,
       .log = {kWait1, "Update 1.0.0 \u2192 1.0.1, Neustart"},
       .status = {kWait1, kDone1},
       .notices = {kDone1},
       .onProbation = "1.0.1"},
      {.name = "a newer version offered once the printer is idle is activated at once",
       .offers = {{-1, "1.0.1"}, {0, "1.0.2"}},
       .printing = {true, false},
       .atOnce = {false},
       .waitingPauses = 1,
       .restartsWhileWaiting = 0,
       .log = {kWait1, "Update 1.0.0 \u2192 1.0.2, Neustart"},
       .status = {kWait1, kDone2},
       .notices = {kDone2},
       .onProbation = "1.0.2"},
      {.name = "during a probation the next version waits for it to pass",
       .offers = {{-1, "1.0.1"}, {-1, "1.0.2"}},
       .printing = {false, false},  // asked only once no probation is under way
       .probationEndsDuringPause = 2,
       .atOnce = {true, false},
       .waitingPauses = 3,
       .restartsWhileWaiting = 1,
       .log = {"Update 1.0.0 \u2192 1.0.1, Neustart", kWait2Probation, "Update 1.0.1 bew\u00e4hrt",
               "Update 1.0.1 \u2192 1.0.2, Neustart"},
       .status = {kDone1, kWait2Shown, kDone2},
       .notices = {kDone1, kDone2},
       .onProbation = "1.0.2"},
      {.name = "during a probation the next version waits for it to fail",
       .offers = {{-1, "1.0.1"}, {-1, "1.0.2"}},
       .printing = {false, false},
       .probationEndsDuringPause = 2,
       .probationRunReady = false,
       .atOnce = {true, false},
       .waitingPauses = 3,
       .restartsWhileWaiting = 1,
       .log = {"Update 1.0.0 \u2192 1.0.1, Neustart", kWait2Probation,
               "Update 1.0.1 zur\u00fcckgenommen: nicht bereit geworden",
               "Update 1.0.1 \u2192 1.0.2, Neustart"},
       .status = {kDone1, kWait2Shown, "Update 1.0.1 zur\u00fcckgenommen", kDone2},
       .notices = {kDone1, "Update 1.0.1 zur\u00fcckgenommen", kDone2},
       .onProbation = "1.0.2"},
      {.name = "after a probation the next version still waits for the printer",
       .offers = {{-1, "1.0.1"}, {-1, "1.0.2"}},
       .printing = {false, true, false},
       .probationEndsDuringPause = 0,
       .atOnce = {true, false},
       .waitingPauses = 2,
       .restartsWhileWaiting = 1,
       .log = {"Update 1.0.0 \u2192 1.0.1, Neustart", kWait2Probation, "Update 1.0.1 bew\u00e4hrt", kWait2,
               "Update 1.0.1 \u2192 1.0.2, Neustart"},
       .status = {kDone1, kWait2Shown, kWait2, kDone2},
       .notices = {kDone1, kDone2},
       .onProbation = "1.0.2"},
  };
  for (const ActivationCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActivationRun run(c);
    run.play();
    run.check();
  }
}

// The rollback target is the last proven version, also when the agent of a version taken back
// is still the current one as the next activation comes: the retention after it keeps 1.0.1.
// 1.0.2 waited and was replaced by 1.0.3 before its activation; 1.0.15 failed.
TEST(ActivationRetention, KeepsTheLastProvenVersionNotTheOneTakenBack) {
  AgentInstallation inst;
  LauncherState& state = inst.state();
  // The system's clock: the probation's ten minutes outlast the test, the retention's pause is none.
  Clock& clock = *state.clock;
  state.fixed.retentionPause = 0ms;
  inst.addVersion("0.9", "0.9");
  inst.addVersion("1.0.1", "1.0.1");
  settleLifecycle(state);
  const fs::path failed = inst.addVersion("1.0.15", "1.0.15");
  ASSERT_TRUE(succeeded(state.lifecycle.activate("1.0.15", clock.wallNow())));
  Result<void> written;
  ASSERT_TRUE(state.lifecycle.fail("1.0.15", "nicht bereit geworden", clock.wallNow(), written));
  state.lifecycle.takenBack("1.0.15");
  ASSERT_EQ(state.agent.claimRun(pathText(failed)), RunClaim::granted);
  inst.addVersion("1.0.2", "1.0.2");
  inst.addVersion("1.0.3", "1.0.3");
  activatePending(state);
  EXPECT_EQ(state.lifecycle.onProbation(), "1.0.3");
  EXPECT_TRUE(eventually([&] {
    return namesIn(inst.dataDir() / "app") == std::vector<std::string>{"1.0.1", "1.0.2", "1.0.3"};
  })) << ::testing::PrintToString(namesIn(inst.dataDir() / "app"));
}

}  // namespace
