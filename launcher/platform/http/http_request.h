#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"

// The one deadline of a request, which both HTTP clients keep over the whole exchange: every
// phase, redirects and body included, gets what is left of it.
class RequestDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RequestDeadline(std::chrono::milliseconds deadline) : until_(Clock::now() + deadline) {}

  Clock::time_point until() const { return until_; }

  // What is left, in whole milliseconds; none or less once the deadline has come.
  std::chrono::milliseconds left() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until_ - Clock::now());
  }

 private:
  Clock::time_point until_;
};

// A request that got no answer, as both HTTP clients tell it: `Get "<url>": <cause>`.
[[nodiscard]] std::unexpected<Error> requestFailure(std::string_view url, std::string_view cause);
