// Work shared out among a few threads: every item once, and after a failure the first failure
// told and no item begun but those already taken.
#include "base/shared_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(SharedWork, DoesEveryItemOnceOnWhateverThreadTakesIt) {
  for (std::size_t count : {0u, 1u, 2u, 1000u}) {
    std::vector<std::atomic<int>> done(count);
    const SharedWorkEnd end = doShared(count, [&](std::size_t k) -> Result<void> {
      ++done[k];
      return {};
    });
    EXPECT_TRUE(end.result) << count;
    EXPECT_EQ(end.failedAt, count);
    EXPECT_EQ(end.begun, count);
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(done[k], 1) << k << " of " << count;
  }
}

TEST(SharedWork, TellsTheFirstFailureByNumberAndBeginsNothingAfterTheItemsTaken) {
  // Items 300 and 600 fail; which thread meets which first varies from run to run.
  for (int run = 0; run < 20; ++run) {
    std::vector<std::atomic<int>> done(1000);
    const SharedWorkEnd end = doShared(done.size(), [&](std::size_t k) -> Result<void> {
      ++done[k];
      if (k == 300 || k == 600) return fail("item " + std::to_string(k));
      return {};
    });
    ASSERT_FALSE(end.result);
    EXPECT_EQ(end.result.error().text, "item 300");
    EXPECT_EQ(end.failedAt, 300u);
    ASSERT_GT(end.begun, 300u);
    for (std::size_t k = 0; k < done.size(); ++k) EXPECT_EQ(done[k], k < end.begun ? 1 : 0) << k;
  }
}
