#include "platform/click_signal.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "base/stop.h"
#include "support/child_process.h"

using namespace std::chrono_literals;

namespace {

constexpr MenuEntry first{0}, second{1}, third{2};

// Offers the click until a waiter takes it.
bool offerWhenAwaited(ClickSignal& clicks, MenuEntry entry) {
  return eventually([&] { return clicks.offer(entry); }, 10s);
}

}  // namespace

TEST(ClickSignal, AClickWithNobodyWaitingIsDroppedNotKept) {
  ClickSignal clicks;
  EXPECT_FALSE(clicks.offer(first));
  const std::array both{first, second};
  auto chosen = std::async(std::launch::async, [&] { return clicks.wait(both, {}); });
  ASSERT_TRUE(offerWhenAwaited(clicks, second));
  EXPECT_EQ(chosen.get(), std::optional(second));
}

TEST(ClickSignal, AWaiterTakesOnlyItsOwnEntries) {
  ClickSignal clicks;
  const std::array firstAndThird{first, third};
  auto chosen = std::async(std::launch::async, [&] { return clicks.wait(firstAndThird, {}); });
  ASSERT_TRUE(offerWhenAwaited(clicks, third));
  EXPECT_EQ(chosen.get(), std::optional(third));
  const std::array onlyFirst{first};
  chosen = std::async(std::launch::async, [&] { return clicks.wait(onlyFirst, {}); });
  ASSERT_TRUE(offerWhenAwaited(clicks, first));
  EXPECT_FALSE(clicks.offer(second));
  EXPECT_EQ(chosen.get(), std::optional(first));
}

TEST(ClickSignal, TellsWhetherAClickOnAnEntryWouldBeTaken) {
  ClickSignal clicks;
  EXPECT_FALSE(clicks.waiting(first));
  const std::array onlyFirst{first};
  auto chosen = std::async(std::launch::async, [&] { return clicks.wait(onlyFirst, {}); });
  ASSERT_TRUE(eventually([&] { return clicks.waiting(first); }, 10s));
  EXPECT_FALSE(clicks.waiting(second));
  ASSERT_TRUE(clicks.offer(first)) << "a waiter was told of";
  EXPECT_FALSE(clicks.waiting(first)) << "the waiter left the line with its click";
  EXPECT_EQ(chosen.get(), std::optional(first));
}

TEST(ClickSignal, AWaiterBusyWithACommandMissesTheClicksMeanwhile) {
  ClickSignal clicks;
  const std::array entries{first, second};
  std::promise<void> commandMayEnd;
  std::shared_future<void> commandEnds = commandMayEnd.get_future().share();
  std::atomic<int> commands{0};
  std::vector<MenuEntry> taken;
  std::thread loop([&] {
    for (int i = 0; i < 2; ++i) {
      taken.push_back(clicks.wait(entries, {}).value_or(MenuEntry{}));
      ++commands;
      if (i == 0) commandEnds.wait();
    }
  });
  ASSERT_TRUE(offerWhenAwaited(clicks, first));
  // The waiter has taken its click even if it has not woken yet.
  EXPECT_FALSE(clicks.offer(first));
  ASSERT_TRUE(eventually([&] { return commands == 1; }, 10s));
  EXPECT_FALSE(clicks.offer(first));
  EXPECT_FALSE(clicks.offer(second));
  commandMayEnd.set_value();
  ASSERT_TRUE(offerWhenAwaited(clicks, second));
  loop.join();
  EXPECT_EQ(taken, (std::vector<MenuEntry>{first, second}));
}

TEST(ClickSignal, OneClickWakesOneWaiterAndAnotherWaiterKeepsWaiting) {
  ClickSignal clicks;
  const std::array entries{first};
  std::atomic<int> woken{0};
  std::thread a([&] { clicks.wait(entries, {}), ++woken; });
  std::thread b([&] { clicks.wait(entries, {}), ++woken; });
  ASSERT_TRUE(offerWhenAwaited(clicks, first));
  ASSERT_TRUE(eventually([&] { return woken == 1; }, 10s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(woken, 1);
  ASSERT_TRUE(offerWhenAwaited(clicks, first));
  a.join();
  b.join();
  EXPECT_EQ(woken, 2);
}

TEST(ClickSignal, AStopEndsTheWaitWithNoneAndTheWaiterTakesNoLaterClick) {
  ClickSignal clicks;
  const std::array entries{first};
  StopSource stop;
  auto chosen = std::async(std::launch::async, [&] { return clicks.wait(entries, stop.token()); });
  stop.requestStop();  // before or while the task waits: either way it gives none
  EXPECT_EQ(chosen.get(), std::nullopt);
  EXPECT_FALSE(clicks.offer(first)) << "the stopped waiter has left the line";
  EXPECT_EQ(clicks.wait(entries, stop.token()), std::nullopt) << "a stopped token waits no more";
}
