#include "agent/runner.h"

#include "agent/agent_environment.h"
#include "agent/probation.h"
#include "agent/versions.h"
#include "base/tasks.h"
#include "core/launcher_log.h"
#include "core/log_writer.h"
#include "core/messages.h"
#include "platform/environment.h"
#include "platform/http/loopback_http.h"
#include "platform/native_paths.h"
#include "platform/runtime_layout.h"
#include "platform/shell_open.h"

namespace {

ProcessCommand agentCommand(const LauncherState& state, const std::string& folder) {
  AgentSettings settings;
  settings.dataFolder = joinPath({state.dataDir, "data"});
  settings.port = state.fixed.port;
  settings.lang = lang();  // afresh: a changed display language reaches the next start
  settings.ffmpegProgram = ffmpegProgram(state.agentDir);
  settings.ffmpegFolder = joinPath({state.agentDir, "ffmpeg"});
  settings.platform = platformName();
  EnvironmentRules rules{environmentNamesIgnoreCase(), pathListSeparator()};
  return ProcessCommand{
      .program = nodeProgram(state.agentDir),
      .arguments = {joinPath({folder, "src", "server.js"})},
      .workingFolder = folder,
      .environment = agentEnvironment(environmentList(), settings, rules),
      .outputGrace = state.fixed.outputGrace,
  };
}

}  // namespace

Result<void> runAgent(LauncherState& state, const std::string& folder, bool firstRun) {
  LogWriter output(joinPath({state.logDir, "agent.log"}), state.fixed.logLimit);
  output.open();
  Result<std::shared_ptr<RunningProcess>> started =
      startProcess(agentCommand(state, folder), [&output](std::string_view bytes) { output.write(bytes); });
  if (!started) {
    ignoreError(output.close());
    return fail(started.error());
  }
  std::shared_ptr<RunningProcess> agent = *started;
  state.agent.attach(agent);
  if (const std::string why = agent->outsideJob(); !why.empty() && !state.toldOutsideJob.test_and_set())
    logLine("Agent ohne Job-Objekt: %s", why);
  logLine("Agent %s gestartet (pid %d)", appVersion(folder), agent->pid());
  const std::uint64_t run = state.runs.current();
  StopSource probing = state.tasks.start([&state, folder, run, firstRun](StopToken token) {
    awaitHealthy(
        state, {folder, run, firstRun}, [&state] { return healthy(state.fixed); }, token);
  });

  Result<void> result = agent->wait();
  // An agent that has ended is never ready: probing on would take whatever answers the port next
  // (the next run's agent) for this run's, and keep a thread for up to a minute after each run.
  probing.requestStop();
  state.agent.release();
  ignoreError(output.close());
  return result;
}

void awaitHealthy(LauncherState& state, const ProbedRun& run, const HealthProbe& probe, StopToken token) {
  const std::string version = appVersion(run.folder);
  // A version on probation is probed for as long as the probation lasts: a first start slowed by
  // a virus scanner, or a migration that answers 503 meanwhile, is no failure.
  for (int n = 0; n < state.fixed.probeCount || onProbation(state, version); ++n) {
    if (!state.clock->pauseFor(token, state.fixed.probePause)) return;
    if (!probe()) continue;
    setStatus(state, state.texts.at(Message::run) + " \u00b7 " + version);
    if (state.runs.ready(run.number)) notify(state, state.texts.at(Message::ready));
    probationRunReady(state, version);
    if (run.firstRun) openURL(state.fixed.consoleURL());
    return;
  }
}

bool healthy(const FixedValues& fixed) {
  Result<int> status = loopbackGet(fixed.port, FixedValues::kHealthPath, fixed.probeTimeout, nullptr);
  return status && *status == 200;
}

void stopAgent(LauncherState& state) { state.agent.stop(); }
