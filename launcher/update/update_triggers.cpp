#include "update/update_triggers.h"

#include "agent/versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "platform/local_time.h"
#include "update/check_update.h"

namespace {

void logBarred(const CheckOutcome& outcome) {
  // Zero means that no time ends the bar, only a newer version.
  if (outcome.barredUntil == 0) {
    logLine("Update %s zur\u00fcckgenommen, gesperrt bis zu einer neueren Version: %s", outcome.version,
            outcome.barredFor);
    return;
  }
  const auto until = std::chrono::system_clock::time_point(std::chrono::seconds(outcome.barredUntil));
  std::string stamp = logStamp(localTime(until));
  stamp.pop_back();  // the blank that follows a log line's stamp
  logLine("Update %s zur\u00fcckgenommen, gesperrt bis %s: %s", outcome.version, stamp, outcome.barredFor);
}

}  // namespace

void periodicCheck(LauncherState& state, StopToken token) {
  Result<CheckOutcome> checked = checkUpdate(state, token);
  if (!checked) logLine("Update: %v", checked.error());
}

void updater(LauncherState& state, StopToken token, const std::function<void()>& check) {
  // A stop during the first delay ends the task without a check.
  if (!state.clock->pauseFor(token, state.fixed.firstUpdateDelay)) return;
  do {
    check();
  } while (state.clock->pauseFor(token, state.fixed.updateInterval));
}

void updater(LauncherState& state, StopToken token) {
  // The state is captured by reference and must outlive the loop; the token is copied.
  updater(state, token, [&state, token] { periodicCheck(state, token); });
}

void manualUpdate(LauncherState& state, StopToken token) {
  Result<CheckOutcome> checked = checkUpdate(state, token, CheckKind::manual);
  // A periodic check that this one joined held back a version that the user asks for now.
  if (checked && checked->notStaged) checked = checkUpdate(state, token, CheckKind::manual);
  // Before the outcome shows: a click that follows what the user sees starts a check of its own.
  state.updates.manualEnded();
  if (!checked) {
    setStatus(state, state.texts.at(Message::upderr));
    logLine("Update: %v", checked.error());
  } else if (checked->barred) {
    setStatus(state, formatText(state.texts.at(Message::updback), checked->version));
    logBarred(*checked);
  } else if (checked->waits) {
    setStatus(state, formatText(state.texts.at(Message::updwait), checked->version));
  } else if (checked->version.empty()) {
    setStatus(state, formatText(state.texts.at(Message::updnone), appVersion(state.agent.currentApp())));
  }
  // An activated version was shown by its activation.
}
