// A wait sleeps until its deadline, its signal or its stop: the thread that waits is not woken
// meanwhile, which the kernel's count of its context switches shows.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "base/tasks.h"
#include "platform/click_signal.h"
#include "platform/system_clock.h"
#include "support/child_process.h"

using namespace std::chrono_literals;

namespace {

std::string taskFile(long tid, const std::string& name) {
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// Voluntary and involuntary context switches of the thread so far.
long switches(long tid) {
  std::ifstream in(taskFile(tid, "status"));
  long n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("ctxt_switches:") != std::string::npos) n += std::stol(line.substr(line.find(':') + 1));
  return n;
}

bool asleep(long tid) {
  std::ifstream in(taskFile(tid, "stat"));
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  return stat.find(") S ") != std::string::npos;
}

// The context switches of a task that waits, over a stretch of 300 ms of its wait; the task is
// stopped afterwards.
long switchesWhileWaiting(const std::function<void(StopToken)>& wait) {
  std::promise<long> started;
  std::future<long> tid = started.get_future();
  TaskGroup tasks;
  tasks.start([&](StopToken token) {
    started.set_value(static_cast<long>(syscall(SYS_gettid)));
    wait(token);
  });
  const long waiter = tid.get();
  EXPECT_TRUE(eventually([&] { return asleep(waiter); }, 10s));
  const long before = switches(waiter);
  std::this_thread::sleep_for(300ms);
  const long after = switches(waiter);
  tasks.stopAndJoin();
  return after - before;
}

}  // namespace

TEST(QuietWaits, APauseAndAClickWaitAreNotWokenUntilTheirStop) {
  EXPECT_EQ(switchesWhileWaiting([](StopToken token) { systemClock().pauseFor(token, 1h); }), 0)
      << "the pause";
  ClickSignal clicks;
  const std::array entries{MenuEntry{0}};
  EXPECT_EQ(switchesWhileWaiting([&](StopToken token) { clicks.wait(entries, token); }), 0)
      << "the click wait";
}
