#include "base/shared_work.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

SharedWorkEnd doShared(std::size_t count, const std::function<Result<void>(std::size_t)>& item) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  SharedWorkEnd end{{}, count, 0};
  const auto work = [&] {
    for (std::size_t k; !failed && (k = next++) < count;) {
      Result<void> done = item(k);
      if (done) continue;
      std::lock_guard lock(mu);
      if (k < end.failedAt) {
        end.failedAt = k;
        end.result = std::move(done);
      }
      failed = true;
    }
  };
  {
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::jthread> helpers;
    for (std::size_t n = 1; n < cores && n < count; ++n) helpers.emplace_back(work);
    work();
  }
  end.begun = std::min(next.load(), count);
  return end;
}
