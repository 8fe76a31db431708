#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/stop.h"
#include "core/launcher_state.h"

// What follows an update's activation: the version is on probation for probationTime of time
// awake, judged on evidence. It passes when one of its runs answered its health probe with status
// 200 at any time of it and its runs ended abnormally fewer than probationEnds times. It fails
// when none was ready by the end, or at the probationEnds-th abnormal end: an end with an exit
// code other than 0, or by a signal or kill, that the launcher did not cause (ending an agent
// that stopped answering counts as abnormal). A version that
// fails is taken back: the failure is recorded first, then the user is told and the last proven
// version starts at once.

// A PC that slept during the probation gives its agent this long after the wake before the
// probation is judged.
inline constexpr std::chrono::minutes kAfterWake{2};

// The version whose run is in progress is on probation, so its readiness is probed for as long as
// the probation lasts.
bool onProbation(const LauncherState& state, const std::string& version);

// A run of version answered its health probe.
void probationRunReady(LauncherState& state, const std::string& version);

// A run of version ended by itself with result. True when that end failed the version's
// probation: it was taken back, and the next run starts at once.
[[nodiscard]] bool probationRunEnded(LauncherState& state, const std::string& version,
                                     const Result<void>& result);

// The probation of version, just activated or found in the record at start, is under way: its
// task (watchProbation) starts.
void beginProbation(LauncherState& state, const std::string& version);

// The task of version's probation: at the end of its time on the state's clock (later when the PC
// slept meanwhile, see kAfterWake), a version one of whose runs was ready is proven, and one none
// of whose runs was is taken back and its agent restarted. A stop ends the task and decides
// nothing.
void watchProbation(LauncherState& state, const std::string& version, StopToken token);
