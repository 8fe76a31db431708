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

// Whether an answer's status sends the client on to its Location: 301, 302, 303, 307, 308.
bool isRedirectStatus(long status);

// Whether a client that has followed redirectsSoFar redirects may follow one more, from the address
// from to the address to: no more than 10 in all ("stopped after 10 redirects"), and never one that
// leaves https (refusedRedirect's cause).
[[nodiscard]] Result<void> mayFollowRedirect(int redirectsSoFar, std::string_view from, std::string_view to);

// A request that got no answer, as both HTTP clients tell it: `Get "<url>": <cause>`.
[[nodiscard]] std::unexpected<Error> requestFailure(std::string_view url, std::string_view cause);
