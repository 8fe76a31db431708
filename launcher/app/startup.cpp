#include "app/startup.h"

#include "agent/keep_awake.h"
#include "agent/supervisor.h"
#include "base/civil_time.h"
#include "base/tasks.h"
#include "core/folders.h"
#include "core/launcher_log.h"
#include "core/messages.h"
#include "platform/autostart.h"
#include "platform/files.h"
#include "platform/native_paths.h"
#include "platform/process.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "update/activation.h"
#include "update/update_triggers.h"

std::string firstRunMarker(std::chrono::system_clock::time_point now) {
  return "{\"first_run\":\"" + rfc3339Utc(utcTime(now)) + "\"}";
}

bool recordFirstRun(const FolderLayout& folders, const std::function<void(bool)>& registerAutostart) {
  std::string marker = joinPath({folders.dataDir, "launcher.json"});
  bool firstRun = !statReadable(marker);
  if (!firstRun) return false;
  if (!folders.portable) registerAutostart(true);
  ignoreError(writeFile(marker, firstRunMarker(std::chrono::system_clock::now())));
  return true;
}

namespace {

void openLauncherLog(const std::string& logDir, const FixedValues& fixed) {
  // Without the file, lines keep going to standard error.
  std::ignore = processLog().openFile(joinPath({logDir, "launcher.log"}), fixed.logLimit);
}

}  // namespace

StartOutcome startUp(LauncherState& state) {
  FolderLayout folders = settleFolders();
  state.agentDir = folders.agentDir;
  state.dataDir = folders.dataDir;
  state.logDir = folders.logDir;
  openLauncherLog(state.logDir, state.fixed);
  state.texts = translations.at(lang());

  // A second instance leaves before the first run is recorded or a task starts, and only opens the
  // console.
  if (claimSingleInstance() == InstanceClaim::another) {
    openURL(state.fixed.consoleURL());
    return StartOutcome::anotherInstance;
  }

  bool firstRun = recordFirstRun(folders, setAutostart);
  logLine("Start %s, Agent-Ordner %s, Daten %s, portable %v", state.fixed.version, state.agentDir,
          state.dataDir, folders.portable);
  // Done before the supervisor's task exists, so that it precedes the first agent start.
  tieProcessTreesToLauncher();
  // The supervisor asks the lifecycle which versions may run, so it is opened and resumed before
  // that task starts.
  state.lifecycle.open(state.dataDir);
  resumeLifecycle(state, [&state] { return agentPrinting(state.fixed); });
  state.tasks.start([&state, firstRun](StopToken token) { supervise(state, firstRun, token); });
  state.tasks.start([&state](StopToken token) { updater(state, token); });
  state.tasks.start([&state](StopToken token) { keepAwake(state, token); });
  return StartOutcome::running;
}
