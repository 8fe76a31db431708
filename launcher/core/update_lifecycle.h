#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "core/lifecycle_record.h"

// The lifecycle of the versions that updates bring, one recorded state machine: pending, on
// probation, proven, failed (see VersionStage). The record in the data folder is written whole at
// each change before the change takes effect, so that every rule holds again after any end of
// the launcher:
// - the supervisor runs the newest proven version (the installation's own counts as proven), or
//   the one on probation; never a pending or a failed one;
// - a version that is installed but neither proven nor failed is pending, whether the record says
//   so or the folder was found on the disk; only the newest such, newer than what may run, waits
//   for its activation;
// - a failed version may be tried once more after a day; a second failure bars it;
// - a wait whose recorded start lies ahead of the calendar (set back since) counts as over.
// Versions are compared with newer(); "installed" always means the complete version folders of
// the data folder, which the caller lists.
class UpdateLifecycle {
 public:
  using WallTime = Clock::WallTime;
  using Writer = std::function<Result<void>(const LifecycleRecord&)>;

  static constexpr std::chrono::hours kRetryAfter{24};

  // Where the record lies and how it is written: writeLifecycle there, unless a test gives its own.
  void open(const std::string& dataDir, Writer writer = {});

  // At the launcher's start: reads the record, or settles one where there is none (an earlier
  // launcher's files are read once; the newest installed version counts as proven, as it is what
  // ran before) or where it cannot be read (moved aside: then no installed version counts as
  // proven, also at a later start that finds only the record set aside). Entries of versions
  // that are no longer installed are dropped, except failures. Logs what it found.
  void settle(const std::vector<std::string>& installed, WallTime now, Clock::TimePoint steadyNow);

  // Whether the supervisor may start version: it is proven or on probation.
  bool mayRun(const std::string& version) const;
  // The newest proven version among installed and ownVersion (the installation's own): the
  // rollback target.
  std::string lastProven(const std::vector<std::string>& installed, const std::string& ownVersion) const;
  // The version on probation, or the one whose failure is being taken back; empty when none.
  std::string onProbation() const;
  // The version that waits for its activation: the newest installed version that is neither
  // proven, nor on probation, nor failed, newer than every version that may run and than
  // ownVersion; empty when there is none.
  std::string pending(const std::vector<std::string>& installed, const std::string& ownVersion) const;
  // When the pending version began to wait, on the steady clock of this launcher's life (a wait
  // that began before the launcher's start counts from its recorded time, as far as the calendar
  // tells).
  Clock::TimePoint pendingSince(const std::string& version) const;
  // The whole record, as it stands in memory.
  LifecycleRecord record() const;

  // What the version lists accepted so far left behind.
  ListTrust listTrust() const;
  // A version list was accepted: its serial, when higher than the known one, and the keys that it
  // revokes are kept from now on. In memory this holds whatever the disk says.
  [[nodiscard]] Result<void> acceptList(std::int64_t serial, const std::vector<std::string>& revokedKeys);

  // What a check may do with an offered version.
  enum class Offer { fresh, known, secondTry, barred };
  struct OfferVerdict {
    Offer offer = Offer::fresh;
    std::int64_t retryAt = 0;  // barred: when it may be tried again; 0 for never
    std::string reason;        // barred: why it failed
  };
  OfferVerdict judgeOffer(const std::string& version, WallTime now) const;

  // Records version as pending, waiting for cause; its wait counts from now unless it waited
  // already. A failed version becomes pending again for its second try.
  [[nodiscard]] Result<void> setPending(const std::string& version, PendingCause cause, WallTime now,
                                        Clock::TimePoint steadyNow);

  // Puts version on probation, its evidence empty; pending versions older than it are replaced.
  // Nothing changes when the record cannot be written: no version may start unrecorded.
  [[nodiscard]] Result<void> activate(const std::string& version, WallTime now);
  // A run of version on probation answered its health probe.
  void markReady(const std::string& version);
  // A run of version on probation ended in a way the launcher did not cause. Gives how many such
  // ends it had; 0 when version is not on probation.
  int countAbnormalEnd(const std::string& version);
  // Whether version is on probation and one of its runs was ready.
  bool wasReady(const std::string& version) const;

  // The probation of version passed: it is proven.
  [[nodiscard]] Result<void> pass(const std::string& version, WallTime now);
  // The probation of version failed for reason. In memory this holds at once, whatever the disk
  // says, so that the version never runs again in this launcher's life; the record keeps it on
  // probation until the failure is written (every later change writes the whole record again).
  // False when version was not on probation (any more).
  [[nodiscard]] bool fail(const std::string& version, const std::string& reason, WallTime now,
                          Result<void>& written);
  // Its take-back is done (its agent restarted): from now on another version may be activated.
  void takenBack(const std::string& version);

  // Drops the entries of versions that are no longer installed, except failures.
  void forgetRemoved(const std::vector<std::string>& installed);

  // Whether version is on probation, and its failure not decided.
  bool isOnProbation(const std::string& version) const;

  // Whether the wait of version for cause is told for the first time in this launcher's life.
  [[nodiscard]] bool firstAnnouncement(const std::string& version, PendingCause cause);

  // Whether a task waits for the pending version's moment; true when none did, and then the
  // caller starts one.
  [[nodiscard]] bool claimWaiter();
  // Whether a task waits for the pending version's moment now.
  bool waiterRuns() const;
  // Whether the waiting task goes on: false once pendingNow (the caller's look at the record and
  // the disk) is empty and no version was made pending since the last look; the claim ends then.
  [[nodiscard]] bool keepWaiting(const std::string& pendingNow);

 private:
  [[nodiscard]] Result<void> writeLocked(const LifecycleRecord& next);
  void settleAbsent(const std::vector<std::string>& installed, WallTime now);
  void dropRemovedLocked(const std::vector<std::string>& installed);
  std::string onProbationLocked() const;

  mutable std::mutex mu_;
  std::string dataDir_;
  Writer writer_;
  LifecycleRecord record_;
  std::string takingBack_;  // failed, its take-back not done
  bool waiting_ = false;
  bool freshPending_ = false;
  std::set<std::pair<std::string, PendingCause>> announced_;
  std::map<std::string, Clock::TimePoint> pendingSince_;
};

// Seconds since 1970 of a calendar time, as the record keeps them.
std::int64_t recordTime(Clock::WallTime t);
