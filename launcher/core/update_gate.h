#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"

// What an update check did: nothing, when no newer version is offered (empty version); or it
// activated version; or version waits for its activation; or version failed before and is barred
// (until the time given, in seconds since 1970; 0 for good) for the reason given.
struct CheckOutcome {
  std::string version{};
  bool waits = false;
  std::int64_t barredUntil = 0;
  std::string barredFor{};
  bool barred = false;
  // A newer version is out, but its staged release has not reached this PC yet; version is empty.
  bool notStaged = false;
};

// Update checks run one at a time, and never share an installation's temporary files. A check
// asked for while one runs joins it: it waits for that check's outcome and gives it as its own,
// so that a burst of requests makes one check, never a queue of them.
class UpdateGate {
 public:
  // Runs check when none runs, else waits for the running one; gives the outcome.
  Result<CheckOutcome> joinOrRun(const std::function<Result<CheckOutcome>()>& check);

  // The menu's checks: true when no check that the menu started runs, and then the caller starts
  // one and calls manualEnded at its end; a click meanwhile is answered by the running one.
  [[nodiscard]] bool startManual() { return !manualRuns_.exchange(true); }
  void manualEnded() { manualRuns_.store(false); }

  // How many callers wait for the running check's outcome now.
  [[nodiscard]] int joined();

  // What the checks keep from one to the next, for this launcher's life; only the running check
  // reads or changes it.
  struct Memory {
    std::string installationId;  // of the staged release, read or drawn by the first check
    std::string toldNotStaged;   // the version last logged as not yet released to this PC
  };
  Memory& memory() { return memory_; }

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  bool running_ = false;
  std::uint64_t finished_ = 0;  // checks run to their end so far
  int joined_ = 0;
  std::optional<Result<CheckOutcome>> last_;
  std::atomic<bool> manualRuns_{false};
  Memory memory_;
};
