#pragma once

#include <set>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "core/launcher_state.h"

// What follows an update's activation: the version is on probation for probationTime. It fails
// when none of its runs becomes ready (its readiness probe gives up, or the time ends first), or
// when its runs end more than probationEnds times. A version that fails is taken back: it is
// recorded as failed in the data folder, the user is told, and the newest version that has not
// failed starts at once.

// The versions that failed: those that the data folder's record names, and those that failed
// since the launcher's start (when the record could not be written).
std::set<std::string> versionsThatFailed(const LauncherState& state);

// The versions that the supervisor never starts: those that failed, and the one whose activation
// waits.
std::set<std::string> versionsNotToStart(const LauncherState& state);

// A run of version answered its readiness probe.
void probationRunReady(LauncherState& state, const std::string& version);

// A run of version ended by itself. True when that end failed the version's probation: it was
// taken back, and the next run starts at once.
[[nodiscard]] bool probationRunEnded(LauncherState& state, const std::string& version,
                                     const Result<void>& result);

// The readiness probe of a run of version gave up. A version on probation none of whose runs
// became ready is taken back, and its agent is restarted with the version before it.
void probationRunNeverReady(LauncherState& state, const std::string& version);

// The probation of version, just activated, is under way: it is recorded in the data folder (so
// that a launcher started after a power cut or a kill during it goes on with it) and its task
// (watchProbation) starts.
void beginProbation(LauncherState& state, const std::string& version);

// At the launcher's start: a probation that the launcher's end interrupted starts again, with
// its full time, when its version is the one that the supervisor will start; otherwise its record
// is dropped.
void resumeProbation(LauncherState& state);

// The task of version's probation: at its end, on the state's clock, a version none of whose runs
// became ready is taken back as probationRunNeverReady does; otherwise it has passed. A stop ends
// the task and decides nothing.
void watchProbation(LauncherState& state, const std::string& version, std::stop_token token);
