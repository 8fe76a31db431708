#pragma once

#include <mutex>
#include <set>
#include <string>

#include "base/clock.h"

// The one update activation that the launcher may have under way. An installed version whose
// activation waits (for the printer, or for the probation of the version before it) is pending;
// only one is, and a newer one replaces it. An activated version is on probation until it has
// proven itself, or failed and been taken back; while it is, nothing else is activated. Versions
// that failed are kept here too, for when their record cannot be written to the disk.
class ActivationState {
 public:
  // Makes version the pending one. The wait counts from now, or from the start of the wait of the
  // version it replaces. True when version was not pending already.
  [[nodiscard]] bool setPending(const std::string& version, Clock::TimePoint now);
  std::string pending() const;
  Clock::TimePoint pendingSince() const;
  // The newest version that an activation took on: the pending one, else the one on probation;
  // empty when there is none.
  std::string newest() const;

  // Whether a task waits for the pending version's moment; true when none did, and then the
  // caller starts one.
  [[nodiscard]] bool claimWaiter();
  // Whether the waiting task goes on: false once nothing is pending, and then it ends.
  [[nodiscard]] bool keepWaiting();

  // Takes the pending version and puts it on probation; gives it, or empty text (and nothing
  // changes) when none is pending or a probation is under way.
  [[nodiscard]] std::string activatePending();

  // Puts version on probation again, after a launcher's end interrupted its probation; false when a
  // probation is under way.
  [[nodiscard]] bool resume(const std::string& version);

  // The version on probation; empty when none is.
  std::string onProbation() const;
  // A run of version became ready.
  void markReady(const std::string& version);
  // A run of version ended. Gives how many of its runs have ended since it was activated; 0 when
  // version is not on probation or its failure was decided already.
  int countEnd(const std::string& version);
  // The probation of version ends at its time: it passed when a run became ready, else it failed;
  // none when version is not on probation (any more) or its failure was decided already.
  enum class Verdict { none, passed, failed };
  [[nodiscard]] Verdict conclude(const std::string& version);
  // The probation of version ends as failed, before its time. False when version is not on
  // probation (any more) or its failure was decided already.
  [[nodiscard]] bool fail(const std::string& version);
  // The same, but only when none of its runs became ready so far.
  [[nodiscard]] bool failUnready(const std::string& version);
  // A failed version stays on probation until it has been taken back (recorded, the user told,
  // its agent restarted), so that no activation comes between its failure and what follows it:
  // from now on the pending version may be activated.
  void takenBack(const std::string& version);

  std::set<std::string> failed() const;

 private:
  bool failLocked(const std::string& version);

  mutable std::mutex mu_;
  std::string pending_;
  Clock::TimePoint pendingSince_{};
  bool waiting_ = false;
  std::string probation_;
  bool ready_ = false;
  bool failing_ = false;  // the failure of the version on probation is decided, its take-back not done
  int ends_ = 0;
  std::set<std::string> failed_;
};
