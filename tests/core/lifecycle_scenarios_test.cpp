// Random scenarios of the update lifecycle: offers of good and bad versions, print jobs, checks,
// the launcher quitting or killed between any two writes of its record, the PC sleeping and the
// clock jumping, on a simulated clock with the real record and real version folders in a
// temporary data folder. After every event the rules that a shop relies on are checked. A failing
// sequence is printed shrunk, with the seed that replays it; such seeds stay below as cases.
// KLV_LIFECYCLE_SCENARIOS sets how many random sequences run (make fuzz plays 100,000), and
// KLV_LIFECYCLE_FIRST_SEED the seed of the first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "agent/versions.h"
#include "core/update_lifecycle.h"
#include "platform/runtime_layout.h"
#include "support/agent_installation.h"
#include "support/manual_clock.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How an offered version's agent behaves on probation.
enum class Behaviour { good, slow, crashing, exitsZero, neverReady };
const char* const kBehaviourNames[] = {"good", "slow", "crashing", "exitsZero", "neverReady"};

enum class Kind {
  offer,
  offerAgain,
  printStart,
  printEnd,
  minutes,
  quit,
  kill,
  sleep,
  clockJump,
  corrupt,
  diskFull
};
const char* const kKindNames[] = {"offer", "offerAgain", "printStart", "printEnd", "minutes", "quit",
                                  "kill",  "sleep",      "clockJump",  "corrupt",  "diskFull"};

struct Event {
  Kind kind;
  // offer: the behaviour; minutes, sleep, diskFull: how long; kill: after how many writes; clockJump:
  // hours; corrupt: 1 when the disk is full as the launcher starts
  int value = 0;
};

std::string describe(const std::vector<Event>& events) {
  std::ostringstream out;
  for (const Event& e : events) {
    out << kKindNames[static_cast<int>(e.kind)];
    if (e.kind == Kind::offer)
      out << "(" << kBehaviourNames[e.value] << ")";
    else if (e.kind != Kind::printStart && e.kind != Kind::printEnd && e.kind != Kind::quit)
      out << "(" << e.value << ")";
    out << " ";
  }
  return out.str();
}

// The folders of one scenario, in memory where the system has a file system there (tmpfs):
// every record is flushed to the disk, which a thousand scenarios would otherwise wait for.
class ScenarioFolder {
 public:
  ScenarioFolder() {
    static int counter = 0;
    static const unsigned process = std::random_device{}();
    const fs::path shm = "/dev/shm";
    const fs::path parent = fs::is_directory(shm) ? shm : fs::temp_directory_path();
    root = parent / ("klv-scenario-" + std::to_string(process) + "-" + std::to_string(counter++));
    fs::create_directories(root / "data");
  }
  ScenarioFolder(const ScenarioFolder&) = delete;
  ScenarioFolder& operator=(const ScenarioFolder&) = delete;
  ~ScenarioFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path agentDir() const { return root / "agent"; }
  fs::path dataDir() const { return root / "data"; }
  fs::path baseApp() const { return agentDir() / "app"; }

  fs::path root;
};

// The launcher as the lifecycle sees it: the same decisions as the update tasks make, one minute
// of time at a step, over the real record and the real folders.
class SimulatedShop {
 public:
  SimulatedShop() {
    writeAppFolder(inst_.baseApp(), "1.0.0");
    start();
  }

  // Carries out one event; gives what broke a rule, if anything did.
  std::optional<std::string> apply(const Event& e) {
    switch (e.kind) {
      case Kind::offer:
        behaviours_[nextVersion()] = static_cast<Behaviour>(e.value);
        offered_ = nextVersion();
        ++published_;
        check();
        break;
      case Kind::offerAgain:
        check();
        break;
      case Kind::printStart:
        printing_ = true;
        break;
      case Kind::printEnd:
        printing_ = false;
        break;
      case Kind::minutes:
        for (int m = 0; m < e.value; ++m) minute();
        break;
      case Kind::quit:
        start();
        break;
      case Kind::kill:
        killAfter_ = e.value;
        for (int m = 0; m < 3 && killAfter_ >= 0; ++m) {
          check();
          minute();
        }
        killAfter_ = -1;
        start();
        break;
      case Kind::sleep:
        clock_.sleep(std::chrono::minutes(e.value));
        woke_ = clock_.now();
        break;
      case Kind::clockJump:
        clock_.jumpWall(std::chrono::hours(e.value));
        break;
      case Kind::corrupt:
        // Garbled on the disk (by a crash of the file system, say), then the launcher starts; with
        // a value of 1 on a full disk, which then fills up again.
        writeFileText(inst_.dataDir() / kLifecycleFile, "{\"Versions\": {\"1.0.1\": {\"State");
        diskFull_ = e.value == 1;
        start();
        diskFull_ = false;
        // When a wait began went with the record: it counts from this start.
        lastPending_.clear();
        break;
      case Kind::diskFull:
        diskFull_ = true;
        for (int m = 0; m < e.value; ++m) {
          check();
          minute();
        }
        diskFull_ = false;
        break;
    }
    return broken();
  }

 private:
  std::string nextVersion() const { return "1.0." + std::to_string(published_ + 1); }
  std::string dataDir() const { return pathText(inst_.dataDir()); }
  // Only the shop installs, so the listing changes only when it does.
  const std::vector<std::string>& installed() {
    if (!installed_) installed_ = installedVersions(dataDir());
    return *installed_;
  }

  // A launcher's start over what the disk holds: a new lifecycle, settled.
  void start() {
    life_.emplace();
    life_->open(dataDir(), [this](const LifecycleRecord& r) -> Result<void> {
      if (killAfter_ == 0) return {};  // the process is gone: nothing reaches the disk any more
      if (killAfter_ > 0) --killAfter_;
      if (diskFull_) return fail("No space left on device");
      return writeLifecycle(dataDir(), r);
    });
    life_->settle(installed(), clock_.wallNow(), clock_.now());
    probationDue_.reset();
    if (!life_->onProbation().empty()) probationDue_ = clock_.now() + 10min;
    runStarted_ = clock_.now();
    // A version found waiting is recorded as waiting at once, as the launcher's start does.
    if (const std::string pending = life_->pending(installed(), own()); !pending.empty()) {
      const PendingCause cause =
          life_->onProbation().empty() ? PendingCause::printer : PendingCause::probation;
      std::ignore = life_->setPending(pending, cause, clock_.wallNow(), clock_.now());
    }
  }

  std::string own() const { return "1.0.0"; }
  std::string running() const {
    return appVersion(pickApp(pathText(inst_.agentDir()), dataDir(),
                              [this](const std::string& v) { return life_->mayRun(v); }));
  }

  // An update check of the list that offers offered_.
  void check() {
    if (offered_.empty()) return;
    std::string pending = life_->pending(installed(), own());
    if (offered_ != pending) {
      std::string taken = running();
      for (const std::string& t : {life_->onProbation(), pending})
        if (newer(t, taken)) taken = t;
      if (!newer(offered_, taken)) return;
      if (life_->judgeOffer(offered_, clock_.wallNow()).offer == UpdateLifecycle::Offer::barred) return;
      if (installedVersion(pathText(inst_.dataDir() / "app" / offered_)) != offered_)
        writeInstalledVersion(inst_.dataDir() / "app" / offered_, offered_);
      installed_.reset();
    }
    const PendingCause cause = life_->onProbation().empty() ? PendingCause::printer : PendingCause::probation;
    std::ignore = life_->setPending(offered_, cause, clock_.wallNow(), clock_.now());
    if (cause == PendingCause::printer && !printing_) activate();
  }

  void activate() {
    const std::string version = life_->pending(installed(), own());
    if (version.empty() || !life_->onProbation().empty()) return;
    if (!life_->activate(version, clock_.wallNow())) return;
    probationDue_ = clock_.now() + 10min;
    runStarted_ = clock_.now();
  }

  // One minute of the launcher's life: the agent's run, the probation's verdict, the waiting task.
  void minute() {
    clock_.advance(1min);
    if (diskFull_) lastDiskFull_ = clock_.now();
    const std::string version = life_->onProbation();
    if (!version.empty() && life_->mayRun(version)) runOnProbation(version);
    if (probationDue_ && clock_.now() >= *probationDue_ && (!woke_ || clock_.now() >= *woke_ + 2min)) {
      const std::string judged = life_->onProbation();
      probationDue_.reset();
      if (!judged.empty()) {
        if (life_->wasReady(judged)) {
          std::ignore = life_->pass(judged, clock_.wallNow());
          passed_.insert(judged);
        } else {
          Result<void> written;
          if (life_->fail(judged, "nicht bereit geworden", clock_.wallNow(), written))
            life_->takenBack(judged);
        }
      }
    }
    const std::string pending = life_->pending(installed(), own());
    if (pending.empty() || !life_->onProbation().empty()) return;
    if (!printing_ || clock_.now() - life_->pendingSince(pending) >= 2h) activate();
  }

  void runOnProbation(const std::string& version) {
    const auto ran = clock_.now() - runStarted_;
    switch (behaviours_[version]) {
      case Behaviour::good:
        life_->markReady(version);
        break;
      case Behaviour::slow:
        if (ran >= 5min) life_->markReady(version);
        break;
      case Behaviour::exitsZero:
        life_->markReady(version);
        runStarted_ = clock_.now();  // ends with exit code 0 and starts again: no abnormal end
        break;
      case Behaviour::crashing:
        if (life_->countAbnormalEnd(version) >= 3) {
          Result<void> written;
          if (life_->fail(version, "3-mal beendet", clock_.wallNow(), written)) life_->takenBack(version);
        }
        break;
      case Behaviour::neverReady:
        break;
    }
  }

  // The rules, over the record on the disk and what the supervisor would start.
  std::optional<std::string> broken() {
    const fs::path file = inst_.dataDir() / kLifecycleFile;
    // Only a full disk can keep a record set aside (updates.json.bad) from being written anew.
    const bool setAside = fs::exists(fs::path(file) += ".bad");
    Result<LifecycleRecord> onDisk =
        !fs::exists(file) && setAside ? Result<LifecycleRecord>{} : decodeLifecycle(readFileText(file));
    if (!onDisk) return "the record on the disk cannot be read";
    const std::vector<std::string> have = installed();
    int probations = 0;
    for (const auto& [version, v] : onDisk->versions) {
      if (v.stage == VersionStage::probation) ++probations;
      if (v.stage != VersionStage::failed && std::find(have.begin(), have.end(), version) == have.end())
        return "the record names " + version + ", which is not installed";
      if (v.stage == VersionStage::failed && behaviours_[version] == Behaviour::good)
        return "the good version " + version + " was refused";
      if (v.stage == VersionStage::failed && behaviours_[version] == Behaviour::slow)
        return "the slow but good version " + version + " was refused";
      if (v.stage == VersionStage::failed && behaviours_[version] == Behaviour::exitsZero)
        return "the version " + version + " that ends with exit code 0 was refused";
    }
    if (probations > 1) return "more than one version on probation";
    const std::string runs = running();
    const std::string proven = life_->lastProven(have, own());
    const LifecycleRecord memory = life_->record();
    const auto entry = memory.versions.find(runs);
    const bool onProbation = entry != memory.versions.end() && entry->second.stage == VersionStage::probation;
    if (newer(runs, proven) && !onProbation) return runs + " runs, newer than the last proven " + proven;
    // Whatever the record says: no version runs that never passed a probation, unless it is on one.
    if (runs != own() && !onProbation && !passed_.contains(runs))
      return runs + " runs, which never passed a probation";
    if (entry != memory.versions.end() && entry->second.stage == VersionStage::failed)
      return "the failed version " + runs + " runs";
    if (!onProbation && runs != proven) return runs + " runs instead of the last proven " + proven;
    // A pending version is activated or replaced within the print limit plus one probation.
    const std::string pending = life_->pending(have, own());
    if (pending != lastPending_) {
      lastPending_ = pending;
      pendingFrom_ = clock_.now();
    }
    // Nothing can be activated while the disk is full: the wait counts from when it had room.
    const Clock::TimePoint waitFrom = lastDiskFull_ ? std::max(pendingFrom_, *lastDiskFull_) : pendingFrom_;
    if (!pending.empty() && clock_.now() - waitFrom > 2h + 10min + 2min + 2min)
      return pending + " waits for longer than the print limit and a probation";
    return std::nullopt;
  }

  ScenarioFolder inst_;
  ManualClock clock_;
  std::optional<UpdateLifecycle> life_;
  std::map<std::string, Behaviour> behaviours_;
  std::set<std::string> passed_;  // the versions that passed a probation
  std::string offered_;
  int published_ = 0;
  bool printing_ = false;
  int killAfter_ = -1;
  bool diskFull_ = false;
  std::optional<Clock::TimePoint> lastDiskFull_;
  std::optional<Clock::TimePoint> probationDue_;
  std::optional<Clock::TimePoint> woke_;
  Clock::TimePoint runStarted_{};
  std::optional<std::vector<std::string>> installed_;
  std::string lastPending_;
  Clock::TimePoint pendingFrom_{};
};

std::vector<Event> randomEvents(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  std::vector<Event> events;
  const int count = 5 + pick(25);
  for (int i = 0; i < count; ++i) {
    switch (pick(14)) {
      case 0:
      case 1:
        events.push_back({Kind::offer, pick(5)});
        break;
      case 2:
        events.push_back({Kind::offerAgain});
        break;
      case 3:
        events.push_back({Kind::printStart});
        break;
      case 4:
        events.push_back({Kind::printEnd});
        break;
      case 5:
      case 6:
        events.push_back({Kind::minutes, 1 + pick(30)});
        break;
      case 7:
        events.push_back({Kind::minutes, 60 * (1 + pick(30))});
        break;
      case 8:
        events.push_back({Kind::quit});
        break;
      case 9:
        events.push_back({Kind::kill, pick(4)});
        break;
      case 10:
        events.push_back({Kind::sleep, 1 + pick(600)});
        break;
      case 11:
        events.push_back({Kind::clockJump, pick(2) == 0 ? -(1 + pick(48)) : 1 + pick(48)});
        break;
      case 12:
        events.push_back({Kind::corrupt, pick(2)});
        break;
      default:
        events.push_back({Kind::diskFull, 1 + pick(90)});
        break;
    }
  }
  return events;
}

// What breaks, and after which event, when the events run on a fresh shop.
std::optional<std::string> play(const std::vector<Event>& events) {
  SimulatedShop shop;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (std::optional<std::string> broke = shop.apply(events[i]))
      return *broke + " (after event " + std::to_string(i + 1) + ")";
  }
  return std::nullopt;
}

// The shortest sequence found that still breaks a rule: events left out one at a time.
std::vector<Event> shrink(std::vector<Event> events) {
  for (bool smaller = true; smaller;) {
    smaller = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
      std::vector<Event> without = events;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      if (play(without)) {
        events = without;
        smaller = true;
        break;
      }
    }
  }
  return events;
}

void expectRulesHold(std::uint64_t seed) {
  const std::vector<Event> events = randomEvents(seed);
  if (std::optional<std::string> broke = play(events)) {
    const std::vector<Event> shortest = shrink(events);
    ADD_FAILURE() << "seed " << seed << ": " << *play(shortest) << "\n  shrunk: " << describe(shortest);
  }
}

// 1,000 by default; the Windows build's run under Wine, where every flush of the record is a trip
// through the Wine server, plays 200 of the same sequences for its own file calls. The sanitizer
// builds' test presets ask for fewer: the scenarios run on one thread, and their rules are the
// plain build's to check.
std::uint64_t scenarioCount() {
  const char* count = std::getenv("KLV_LIFECYCLE_SCENARIOS");
  if (count) return std::strtoull(count, nullptr, 10);
  return std::string(platformName()) == "windows" ? 200 : 1000;
}

// Sequences that once broke a rule, shrunk, with the seed that found each (the seeds replay them
// with the generator of their day; the sequences stay as they were found).
TEST(LifecycleScenarios, SequencesThatFoundFaults) {
  const struct {
    std::uint64_t seed;
    const char* fault;
    std::vector<Event> events;
  } found[] = {
      {2388,
       "a wait for the printer, the calendar set back by 34 hours, a restart: the recorded wait began "
       "in the future and started over, past the print limit",
       {{Kind::printStart},
        {Kind::offer, 0},
        {Kind::clockJump, -34},
        {Kind::minutes, 20},
        {Kind::minutes, 60},
        {Kind::quit},
        {Kind::minutes, 26},
        {Kind::minutes, 14},
        {Kind::minutes, 18}}},
      {99,
       "a crashing version on probation, the record garbled and set aside on a full disk, a restart: "
       "without a record the newest version counted as what ran before, and ran unprotected",
       {{Kind::offer, static_cast<int>(Behaviour::crashing)}, {Kind::corrupt, 1}, {Kind::quit}}},
  };
  for (const auto& f : found) {
    SCOPED_TRACE(f.fault);
    std::optional<std::string> broke = play(f.events);
    EXPECT_FALSE(broke) << "seed " << f.seed << ": " << broke.value_or("") << "\n  " << describe(f.events);
  }
}

TEST(LifecycleScenarios, TheRulesHoldAfterEveryEventOfRandomSequences) {
  // KLV_LIFECYCLE_FIRST_SEED replays a seed that a run printed.
  const char* from = std::getenv("KLV_LIFECYCLE_FIRST_SEED");
  const std::uint64_t first = from ? std::strtoull(from, nullptr, 10) : 1;
  for (std::uint64_t seed = first; seed < first + scenarioCount(); ++seed) {
    expectRulesHold(seed);
    if (HasFailure()) return;
  }
}

}  // namespace
