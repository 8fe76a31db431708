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

// One probe of the agent's health answer.
struct HealthAnswer {
  // The agent answered with status 200.
  bool answered = false;
  // The agent says that it prints: its answer gives a Printing above 0, whatever its status. A
  // failed request or an answer whose first JSON value cannot be read within the body limit
  // counts as not printing.
  bool printing = false;
};
HealthAnswer askHealth(const FixedValues& fixed);

// Whether the agent says that it prints (see HealthAnswer).
bool agentPrinting(const FixedValues& fixed);

// What follows from a probe that found printing: when it differs from the state last requested,
// the request is made and logged ("Wach halten: true" or "false"). Its outcome is ignored. Gives
// the state requested now.
bool keepAwakeStep(bool printing, bool requested, const AwakeRequest& request);

// Keeps the PC awake while the agent prints: a probe after each awakePause, on the state's clock,
// until the task is stopped, and its step. Nothing is requested before the first change. The
// requests go to request, from the calling thread only. The same probes find an agent that was
// ready and no longer answers (see HungWatch).
void keepAwake(LauncherState& state, StopToken token, const AwakeRequest& request);

// The same with the system's requests, made from the calling task's thread: Windows keeps the
// request per thread.
void keepAwake(LauncherState& state, StopToken token);
