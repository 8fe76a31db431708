// The thread's execution state under Wine: each request replaces it, as the state that the next
// call reports shows.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include "platform/sleep_blocker.h"

TEST(SleepBlocker, EachRequestSetsTheThreadsExecutionState) {
  SleepBlocker blocker;
  struct {
    bool awake;
    EXECUTION_STATE state;
  } cases[] = {
      {true, ES_CONTINUOUS | ES_SYSTEM_REQUIRED},
      {false, ES_CONTINUOUS},
      {true, ES_CONTINUOUS | ES_SYSTEM_REQUIRED},
  };
  for (const auto& c : cases) {
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);  // a state neither request sets
    Result<void> result = blocker.keepAwake(c.awake);
    EXPECT_TRUE(result) << result.error().text;
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), c.state) << c.awake;
  }
}
