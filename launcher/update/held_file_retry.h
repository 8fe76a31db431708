#pragma once

#include <chrono>
#include <functional>

#include "base/error.h"

// A pause between two tries; false when the launcher is stopping and no further try should come.
using RetryPause = std::function<bool(std::chrono::milliseconds)>;

// Runs step until it succeeds or fails for another reason than a file that another program holds.
// A held file gets further tries, after pauses that start at 100 ms and double up to 5 s, while
// the pauses together stay within limit; a virus scanner looking at new files is done within
// that. Gives the last try's outcome.
[[nodiscard]] Result<void> retryWhileHeld(const std::function<Result<void>()>& step,
                                          std::chrono::milliseconds limit, const RetryPause& pause);
