#include "update/update_triggers.h"

#include "agent/versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "update/check_update.h"

void periodicCheck(LauncherState& state, std::stop_token token) {
  Result<CheckOutcome> checked = checkUpdate(state, token);
  if (!checked) logLine("Update: %v", checked.error());
}

void updater(LauncherState& state, std::stop_token token, const std::function<void()>& check) {
  if (!state.clock->pauseFor(token, state.fixed.firstUpdateDelay)) return;
  do {
    check();
  } while (state.clock->pauseFor(token, state.fixed.updateInterval));
}

void updater(LauncherState& state, std::stop_token token) {
  updater(state, token, [&state, token] { periodicCheck(state, token); });
}

void manualUpdate(LauncherState& state, std::stop_token token) {
  Result<CheckOutcome> checked = checkUpdate(state, token);
  // Before the outcome shows: a click that follows what the user sees starts a check of its own.
  state.updates.manualEnded();
  if (!checked) {
    setStatus(state, state.texts.at("upderr"));
    logLine("Update: %v", checked.error());
  } else if (checked->waits) {
    setStatus(state, formatText(state.texts.at("updwait"), checked->version));
  } else if (checked->version.empty()) {
    setStatus(state, formatText(state.texts.at("updnone"), appVersion(state.agent.currentApp())));
  }
  // An activated version was shown by its activation.
}
