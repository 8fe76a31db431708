// The launcher as it runs for real, built for the tests that need it sooner than its own waits
// allow (the end-to-end update tests, the restart soak): the update key, the version list's
// address, the update waits and the pause before a restart come from the test through KLV_TEST_*
// variables, which only this program reads; the launcher itself has its values compiled in.
// KLV_TEST_END_AT names a step of an installation or of an update's lifecycle at which this
// program ends at once, as if it were killed: no destructor, no clean-up, exit code 137.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "core/launcher_state.h"
#include "platform/environment.h"
#include "platform/http_client.h"
#include "platform/session.h"
#include "tray/tray_menu.h"

namespace {

void takeText(const char* name, std::string& value) {
  if (std::optional<std::string> v = getEnv(name)) value = *v;
}

void takeMilliseconds(const char* name, std::chrono::milliseconds& value) {
  if (std::optional<std::string> v = getEnv(name)) value = std::chrono::milliseconds(std::stoll(*v));
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> helper = serveAsHttpHelper(argc, argv)) return *helper;
  prepareSessionEnd();
  static LauncherState state;
  takeText("KLV_TEST_UPDATE_PUBLIC_KEY", state.fixed.updatePublicKey);
  takeText("KLV_TEST_VERSION_LIST_URL", state.fixed.versionListURL);
  takeMilliseconds("KLV_TEST_FIRST_UPDATE_DELAY_MS", state.fixed.firstUpdateDelay);
  takeMilliseconds("KLV_TEST_UPDATE_INTERVAL_MS", state.fixed.updateInterval);
  takeMilliseconds("KLV_TEST_RETENTION_PAUSE_MS", state.fixed.retentionPause);
  takeMilliseconds("KLV_TEST_AWAKE_PAUSE_MS", state.fixed.awakePause);
  takeMilliseconds("KLV_TEST_PRINT_WAIT_LIMIT_MS", state.fixed.printWaitLimit);
  takeMilliseconds("KLV_TEST_PROBATION_MS", state.fixed.probationTime);
  takeMilliseconds("KLV_TEST_PROBE_PAUSE_MS", state.fixed.probePause);
  if (std::optional<std::string> count = getEnv("KLV_TEST_PROBE_COUNT"))
    state.fixed.probeCount = std::stoi(*count);
  // The update server's faults: the deadlines and the archive's limit within a test's time, and
  // the agent's port apart from 8090, so that such tests run beside others.
  takeMilliseconds("KLV_TEST_LIST_TIMEOUT_MS", state.fixed.listTimeout);
  takeMilliseconds("KLV_TEST_DOWNLOAD_TIMEOUT_MS", state.fixed.downloadTimeout);
  for (std::chrono::milliseconds& pause : state.fixed.downloadRetryPauses)
    takeMilliseconds("KLV_TEST_DOWNLOAD_RETRY_PAUSE_MS", pause);
  if (std::optional<std::string> limit = getEnv("KLV_TEST_ARCHIVE_LIMIT"))
    state.fixed.archiveLimit = std::stoll(*limit);
  if (std::optional<std::string> port = getEnv("KLV_TEST_PORT")) state.fixed.port = std::stoi(*port);
  // One pause for every step of the back-off, so that many quick restarts take little time.
  for (std::chrono::milliseconds& pause : state.fixed.restartPauses)
    takeMilliseconds("KLV_TEST_RESTART_PAUSE_MS", pause);
  // For the tests of a misbehaving agent: the time-out of every health probe (readiness and
  // keep-awake alike), the time after which an agent that stopped answering is restarted, and a
  // back-off of the test's own ("2,5,15,60").
  takeMilliseconds("KLV_TEST_PROBE_TIMEOUT_MS", state.fixed.probeTimeout);
  takeMilliseconds("KLV_TEST_PROBE_TIMEOUT_MS", state.fixed.awakeProbeTimeout);
  takeMilliseconds("KLV_TEST_HUNG_LIMIT_MS", state.fixed.hungLimit);
  if (std::optional<std::string> pauses = getEnv("KLV_TEST_RESTART_PAUSES_MS")) {
    std::istringstream list(*pauses);
    std::string each;
    for (std::chrono::milliseconds& pause : state.fixed.restartPauses)
      if (std::getline(list, each, ',')) pause = std::chrono::milliseconds(std::stoll(each));
  }
  if (std::optional<std::string> step = getEnv("KLV_TEST_END_AT")) {
    // "step" ends at the step's first time, "step#n" at its n-th.
    const std::size_t mark = step->find('#');
    const std::string name = step->substr(0, mark);
    const int nth = mark == std::string::npos ? 1 : std::stoi(step->substr(mark + 1));
    auto reached = std::make_shared<std::atomic<int>>(0);
    state.installStepReached = [name, nth, reached](std::string_view at) {
      if (at == name && ++*reached == nth) std::_Exit(137);
    };
  }
  if (startUp(state) == StartOutcome::running) runTray(state);
  state.agent.quit();
  endTasks(state);
  endProcess(0);
}
