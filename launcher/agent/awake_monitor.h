#pragma once

#include <cstdint>
#include <functional>

#include "base/error.h"
#include "base/stop.h"
#include "core/launcher_state.h"

// What the monitor reads of the agent's health answer.
struct HealthInfo {
  std::int64_t printing = 0;  // print jobs running
};

// The request that holds the system's sleep off (true) or allows it again (false): the
// platform's in the launcher, a stand-in in tests.
using AwakeRequest = std::function<Result<void>(bool awake)>;

// Whether the agent says that it prints: its health answer gives a Printing above 0. The status
// code does not matter; a failed request or an answer whose first JSON value cannot be read
// within the body limit counts as not printing.
bool agentPrinting(const FixedValues& fixed);

// One probe and what follows from it: when printing differs from the state last requested, the
// request is made and logged ("Wach halten: true" or "false"). Its outcome is ignored. Gives the
// state requested now.
bool keepAwakeStep(const FixedValues& fixed, bool requested, const AwakeRequest& request);

// Keeps the PC awake while the agent prints: a step after each awakePause, on the state's clock,
// until the task is stopped. Nothing is requested before the first change. The requests go to
// request, from the calling thread only.
void keepAwake(LauncherState& state, StopToken token, const AwakeRequest& request);

// The same with the system's requests, made from the calling task's thread: Windows keeps the
// request per thread.
void keepAwake(LauncherState& state, StopToken token);
