#include "update/version_swap.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/native_paths.h"

namespace {

constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{5000};

void reach(const SwapSetting& setting, std::string_view step) {
  if (setting.reached) setting.reached(step);
}

[[nodiscard]] Result<void> retried(const SwapSetting& setting, const std::function<Result<void>()>& step) {
  return retryWhileHeld(step, setting.heldLimit, setting.pause);
}

}  // namespace

[[nodiscard]] Result<void> retryWhileHeld(const std::function<Result<void>()>& step,
                                          std::chrono::milliseconds limit, const RetryPause& pause) {
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds next = kFirstPause;
  for (;;) {
    Result<void> outcome = step();
    if (outcome || !outcome.error().held || waited >= limit) return outcome;
    std::chrono::milliseconds now = std::min(next, limit - waited);
    if (!pause(now)) return outcome;
    waited += now;
    next = std::min(next * 2, kLongestPause);
  }
}

std::string asideName(const std::string& target) { return target + ".old.tmp"; }

[[nodiscard]] Result<void> swapIn(const std::string& extraction, const std::string& target,
                                  const SwapSetting& setting) {
  const std::string aside = asideName(target);
  // A leftover under this name would block the rename below. Clearing it comes first, so a failure
  // here leaves the target untouched.
  if (Result<void> cleared = retried(setting, [&] { return removeTree(aside); }); !cleared) return cleared;
  const bool replacing = statReadable(target);
  if (replacing) {
    Result<void> moved = retried(setting, [&] { return renameReplacing(target, aside); });
    if (!moved) return moved;
    reach(setting, "moved aside");
  }
  Result<void> renamed = retried(setting, [&] { return renameReplacing(extraction, target); });
  if (!renamed) {
    // The error of putting back is dropped, so the caller learns why the extraction could not move
    // in.
    if (replacing) ignoreError(retried(setting, [&] { return renameReplacing(aside, target); }));
    return renamed;
  }
  reach(setting, "renamed in");
  // A failed flush returns before the removal, which keeps the old folder.
  if (Result<void> flushed = flushFolder(joinPath({target, ".."})); !flushed) return flushed;
  if (replacing) ignoreError(retried(setting, [&] { return removeTree(aside); }));
  return {};
}
