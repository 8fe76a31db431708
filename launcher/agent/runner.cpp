#include "agent/runner.h"

#include <thread>

#include "agent/agent_environment.h"
#include "agent/versions.h"
#include "base/tasks.h"
#include "core/launcher_log.h"
#include "core/log_writer.h"
#include "core/messages.h"
#include "platform/environment.h"
#include "platform/http_client.h"
#include "platform/native_paths.h"
#include "platform/runtime_layout.h"
#include "platform/shell_open.h"

namespace {

processCommand agentCommand(const launcherState& state, const std::string& folder) {
  agentSettings settings;
  settings.dataFolder = joinPath({state.dataDir, "data"});
  settings.port = state.fixed.port;
  settings.lang = lang();  // afresh: a changed display language reaches the next start
  settings.ffmpegProgram = ffmpegProgram(state.agentDir);
  settings.ffmpegFolder = joinPath({state.agentDir, "ffmpeg"});
  settings.platform = platformName();
  environmentRules rules{environmentNamesIgnoreCase(), pathListSeparator()};
  return processCommand{
      .program = nodeProgram(state.agentDir),
      .arguments = {joinPath({folder, "src", "server.js"})},
      .workingFolder = folder,
      .environment = agentEnvironment(environmentList(), settings, rules),
  };
}

}  // namespace

Status runAgent(launcherState& state, const std::string& folder, bool firstRun) {
  logWriter output(joinPath({state.logDir, "agent.log"}), state.fixed.agentLogLimit);
  output.open();
  Result<std::shared_ptr<runningProcess>> started =
      startProcess(agentCommand(state, folder), [&output](std::string_view bytes) { output.Write(bytes); });
  if (!started) {
    output.Close();
    return started.error();
  }
  std::shared_ptr<runningProcess> agent = *started;
  if (state.agentJob) state.agentJob->assign(*agent);
  {
    std::lock_guard lock(state.stateMu);
    state.currentCmd = agent;
  }
  logLine("Agent %s gestartet (pid %d)", appVersion(folder), agent->pid());
  startTask([&state, folder, firstRun] {
    awaitHealthy(state, folder, firstRun, [&state] { return healthy(state.fixed); });
  });

  Status result = agent->wait();
  if (state.agentJob) state.agentJob->release(*agent);
  {
    std::lock_guard lock(state.stateMu);
    state.currentCmd.reset();
  }
  output.Close();
  return result;
}

void awaitHealthy(launcherState& state, const std::string& folder, bool firstRun, const healthProbe& probe) {
  for (int n = 0; n < state.fixed.probeCount; ++n) {
    std::this_thread::sleep_for(state.fixed.probePause);
    if (!probe()) continue;
    setStatus(state, state.texts.at("run") + " \u00b7 " + appVersion(folder));
    if (firstRun) openURL(state.fixed.consoleURL());
    return;
  }
}

bool healthy(const fixedValues& fixed) {
  Result<int> status = httpGet(fixed.healthURL(), fixed.probeTimeout, nullptr);
  return status && *status == 200;
}

void stopAgent(launcherState& state) {
  std::shared_ptr<runningProcess> agent;
  {
    std::lock_guard lock(state.stateMu);
    agent = state.currentCmd;
  }
  if (agent) agent->kill();
}
