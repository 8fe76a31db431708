#include "update/version_swap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

// A step that fails with the given errors in turn, then succeeds.
struct ScriptedStep {
  std::vector<Error> failures;
  std::size_t tries = 0;

  Result<void> operator()() {
    // Both branches count, so tries is the number of calls: two scripted failures and one success
    // make 3.
    return tries < failures.size() ? Result<void>(fail(failures[tries++])) : (++tries, Result<void>());
  }
};

// The flag is true for the error that is tried again and false for the one that ends the tries at
// once.
const Error held{
    "rename a b: The process cannot access the file because it is being used by another process.", true};
const Error other{"rename a b: No such file or directory", false};

TEST(RetryWhileHeld, TriesAHeldFileAgainWithGrowingPausesUpToTheLimit) {
  // In the long case the six doubling pauses add up to 6300 ms and four of 5000 ms bring them to
  // 26300 ms, so the last is cut to 3700 ms to reach 30 s. Eleven pauses lie between twelve tries.
  struct {
    const char* what;
    std::vector<Error> failures;
    std::chrono::milliseconds limit;
    std::size_t tries;
    std::vector<std::chrono::milliseconds> pauses;
    bool succeeds;
  } cases[] = {
      {"success at once", {}, 30s, 1, {}, true},
      {"another error is not tried again", {other}, 30s, 1, {}, false},
      {"released after two tries", {held, held}, 30s, 3, {100ms, 200ms}, true},
      {"held, then another error", {held, other}, 30s, 2, {100ms}, false},
      {"pauses double up to 5 s and fill the limit exactly",
       std::vector<Error>(20, held),
       30s,
       12,
       {100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms, 5000ms, 5000ms, 5000ms, 3700ms},
       false},
      {"a short limit cuts the last pause", std::vector<Error>(5, held), 250ms, 3, {100ms, 150ms}, false},
      {"no limit: no second try", {held}, 0ms, 1, {}, false},
  };
  for (const auto& c : cases) {
    ScriptedStep step{c.failures};
    std::vector<std::chrono::milliseconds> pauses;
    // Passed by reference, since a copy would keep its own count and step.tries would stay 0.
    Result<void> outcome = retryWhileHeld(std::ref(step), c.limit, [&pauses](std::chrono::milliseconds p) {
      return pauses.push_back(p), true;
    });
    EXPECT_EQ(static_cast<bool>(outcome), c.succeeds) << c.what;
    if (!outcome) {
      EXPECT_EQ(outcome.error().text, c.failures[c.tries - 1].text) << c.what;
    }
    EXPECT_EQ(step.tries, c.tries) << c.what;
    EXPECT_EQ(pauses, c.pauses) << c.what;
  }
}

TEST(RetryWhileHeld, AStopDuringAPauseEndsTheTriesWithTheLastError) {
  ScriptedStep step{{held, held, held}};
  // The first pause lets the tries go on and the second refuses, so the step runs twice and the
  // third scripted error is never used.
  int pauses = 0;
  Result<void> outcome =
      retryWhileHeld(std::ref(step), 30s, [&pauses](std::chrono::milliseconds) { return ++pauses < 2; });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, held.text);
  EXPECT_EQ(step.tries, 2u);
}

}  // namespace
