/*
 * Spreads numbered items over threads through one atomic counter, from which each thread draws its
 * next number; failures are merged under a mutex.
 */
#include "base/shared_work.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

std::size_t sharedWorkers(std::size_t count) {
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  return std::clamp<std::size_t>(count, 1, cores);
}

SharedWorkEnd doShared(std::size_t count,
                       const std::function<Result<void>(std::size_t item, std::size_t worker)>& item) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  SharedWorkEnd end{{}, count, 0};
  const auto work = [&](std::size_t worker) {
    for (std::size_t k; !failed && (k = next++) < count;) {
      Result<void> done = item(k, worker);
      if (done) continue;
      std::lock_guard lock(mu);
      // Items can fail out of order: if 5 fails before 3, the result of 3 replaces it.
      if (k < end.failedAt) {
        end.failedAt = k;
        end.result = std::move(done);
      }
      failed = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t worker = 1; worker < sharedWorkers(count); ++worker) helpers.emplace_back(work, worker);
    work(0);
  }
  // Threads that find no work still advance the counter past count. The helpers were joined at the
  // block's end, so it is final here.
  end.begun = std::min(next.load(), count);
  return end;
}
