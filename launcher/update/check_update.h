#pragma once

#include <string>

#include "base/error.h"
#include "base/stop.h"
#include "core/launcher_state.h"

// One update check: fetches the signed version list, proves it with the update key, and when it
// offers a version newer than the running one (and than one whose activation waits or is on
// probation), or the one that waits while no task waits for it, installs that version (unless it
// lies installed already, complete) and hands it to its activation (activateWhenIdle). A version
// that failed is barred for a day after its failure, then tried once more, and barred for good
// after its second failure: the outcome names it as barred. Each check first removes what an
// earlier installation that the launcher's end interrupted left in the data folder, and, once
// the list is proven, partial downloads that nothing will resume (of versions no longer offered). Gives what
// it did. Checks run one at a time, and a check asked for while one runs gives that one's outcome; a stop of
// token ends the pauses between the tries of a file that another program holds. A periodic check offers a
// version only once its staged release (the list's Rollout) has reached this PC; a manual one, which the user
// asked for, offers it regardless.
enum class CheckKind { periodic, manual };
[[nodiscard]] Result<CheckOutcome> checkUpdate(LauncherState& state, StopToken token,
                                               CheckKind kind = CheckKind::periodic);
