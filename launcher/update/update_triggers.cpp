#include "update/update_triggers.h"

#include "agent/versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "update/check_update.h"

void periodicCheck(LauncherState& state, std::stop_token token) {
  Result<std::string> installed = checkUpdate(state, token);
  if (!installed) {
    logLine("Update: %v", installed.error());
  } else if (!installed->empty()) {
    setStatus(state, formatText(state.texts.at("updok"), *installed));
  }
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
  Result<std::string> installed = checkUpdate(state, token);
  if (!installed) {
    setStatus(state, state.texts.at("upderr"));
    logLine("Update: %v", installed.error());
  } else if (!installed->empty()) {
    setStatus(state, formatText(state.texts.at("updok"), *installed));
  } else {
    setStatus(state, formatText(state.texts.at("updnone"), appVersion(state.agent.currentApp())));
  }
}
