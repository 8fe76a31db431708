#include "update/update_triggers.h"

#include <thread>

#include "agent/versions.h"
#include "base/text_format.h"
#include "core/launcher_log.h"
#include "update/check_update.h"

void periodicCheck(LauncherState& state) {
  Result<std::string> installed = checkUpdate(state);
  if (!installed) {
    logLine("Update: %v", installed.error());
  } else if (!installed->empty()) {
    setStatus(state, formatText(state.texts.at("updok"), *installed));
  }
}

void updater(LauncherState& state) {
  std::this_thread::sleep_for(state.fixed.firstUpdateDelay);
  for (;;) {
    periodicCheck(state);
    std::this_thread::sleep_for(state.fixed.updateInterval);
  }
}

void manualUpdate(LauncherState& state) {
  Result<std::string> installed = checkUpdate(state);
  if (!installed) {
    setStatus(state, state.texts.at("upderr"));
    logLine("Update: %v", installed.error());
  } else if (!installed->empty()) {
    setStatus(state, formatText(state.texts.at("updok"), *installed));
  } else {
    std::string running;
    {
      std::lock_guard<std::mutex> lock(state.stateMu);
      running = appVersion(state.currentApp);
    }
    setStatus(state, formatText(state.texts.at("updnone"), running));
  }
}
