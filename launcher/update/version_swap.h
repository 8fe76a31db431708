#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

// A pause between two tries; false when the launcher is stopping and no further try should come.
using RetryPause = std::function<bool(std::chrono::milliseconds)>;

// Runs step until it succeeds or fails for another reason than a file that another program holds.
// A held file gets further tries, after pauses that start at 100 ms and double up to 5 s, while
// the pauses together stay within limit; a virus scanner looking at new files is done within
// that. Gives the last try's outcome.
[[nodiscard]] Result<void> retryWhileHeld(const std::function<Result<void>()>& step,
                                          std::chrono::milliseconds limit, const RetryPause& pause);

// How a swap behaves on this PC: how long a file that another program holds is tried again, the
// pause between tries, and, for tests, a call after each of its steps ("moved aside",
// "renamed in"), which may be empty.
struct SwapSetting {
  std::chrono::milliseconds heldLimit{0};
  RetryPause pause;
  std::function<void(std::string_view step)> reached;
};

// The name under which a target waits for its removal while its successor takes its place; it
// ends in ".tmp", like every other leftover of an installation.
std::string asideName(const std::string& target);

// Puts the folder extraction in place of the folder target: an existing target is moved aside,
// the extraction renamed into its place, the parent folder flushed, and only then the old one
// removed. A rename or removal that another program's hold refuses is tried again (see
// retryWhileHeld). When the extraction cannot take the target's place, the old target is put
// back. A removal that keeps failing is left to the next check's clean-up and is no error.
[[nodiscard]] Result<void> swapIn(const std::string& extraction, const std::string& target,
                                  const SwapSetting& setting);
