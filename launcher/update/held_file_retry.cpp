/*
 * Repeats a step while its error says held, pausing between tries through the caller's function
 * until the pauses add up to the limit.
 */
#include "update/held_file_retry.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{5000};

}  // namespace

[[nodiscard]] Result<void> retryWhileHeld(const std::function<Result<void>()>& step,
                                          std::chrono::milliseconds limit, const RetryPause& pause) {
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds next = kFirstPause;
  for (;;) {
    Result<void> outcome = step();
    if (outcome || !outcome.error().held || waited >= limit) return outcome;
    // With a limit of 1000 ms the pauses are 100, 200, 400 and 300.
    std::chrono::milliseconds now = std::min(next, limit - waited);
    if (!pause(now)) return outcome;
    waited += now;
    next = std::min(next * 2, kLongestPause);
  }
}
