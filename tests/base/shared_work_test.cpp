// Work shared out among a few threads: every item once, each worker's number on one thread only,
// and after a failure the first failure told and no item begun but those already taken.
#include "base/shared_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(SharedWork, DoesEveryItemOnceOnWhateverThreadTakesIt) {
  for (std::size_t count : {0u, 1u, 2u, 1000u}) {
    std::vector<std::atomic<int>> done(count);
    const SharedWorkEnd end = doShared(count, [&](std::size_t k, std::size_t) -> Result<void> {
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
    const SharedWorkEnd end = doShared(done.size(), [&](std::size_t k, std::size_t) -> Result<void> {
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

// The callers keep scratch space per worker number: a number is never in use on two threads at
// once, and stays below sharedWorkers.
TEST(SharedWork, EachWorkerNumberBelongsToOneThreadAndStaysBelowTheCount) {
  for (std::size_t count : {1u, 3u, 1000u}) {
    const std::size_t workers = sharedWorkers(count);
    EXPECT_GE(workers, 1u);
    EXPECT_LE(workers, std::min<std::size_t>(count, 4));
    std::vector<std::atomic<int>> busy(workers);
    std::mutex mu;
    std::vector<std::set<std::thread::id>> threads(workers);
    std::atomic<int> clashes{0};
    const SharedWorkEnd end = doShared(count, [&](std::size_t, std::size_t worker) -> Result<void> {
      if (worker >= workers) return fail("worker " + std::to_string(worker));
      if (busy[worker]++ != 0) ++clashes;
      {
        std::lock_guard lock(mu);
        threads[worker].insert(std::this_thread::get_id());
      }
      --busy[worker];
      return {};
    });
    EXPECT_TRUE(end.result) << count;
    EXPECT_EQ(clashes, 0) << count;
    for (std::size_t w = 0; w < workers; ++w)
      EXPECT_LE(threads[w].size(), 1u) << "worker " << w << " of " << count;
  }
}
