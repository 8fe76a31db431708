// Measures an update from the end of the version list's download to the new agent's first
// output line, with a running supervisor and agent and a 50 MiB archive on the loopback HTTPS test
// server. The phases are timed inside the one real update by watching what it leaves on disk:
//   download and digest  until the extraction folder appears
//   extraction and swap  until the log line "Update ... Neustart"
//   activation           until the new agent's first output line
// Beside it, in the same run, the installation alone (fetchApp of the same archive into another
// folder) is the baseline that activation adds to.
// Run with: make bench   (BENCH_ROUNDS=3 by default)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/runner.h"
#include "agent/supervisor.h"
#include "base/tasks.h"
#include "bench/bench_support.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "support/agent_installation.h"
#include "support/signed_list.h"
#include "update/check_update.h"
#include "update/fetch_app.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits until the text shows in the file after its first `from` bytes, polling every millisecond.
void awaitText(const fs::path& file, const std::string& text, std::size_t from = 0) {
  auto until = BenchClock::now() + 60s;
  while (readFileText(file).find(text, from) == std::string::npos) {
    if (BenchClock::now() > until) {
      std::fprintf(stderr, "never seen in %s: %s\n", file.c_str(), text.c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(1ms);
  }
}

// Waits until the file exists, polling every millisecond.
void awaitFile(const fs::path& file) {
  auto until = BenchClock::now() + 60s;
  while (!fs::exists(file)) {
    if (BenchClock::now() > until) {
      std::fprintf(stderr, "never made: %s\n", file.c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> helper = serveAsHttpHelper(argc, argv)) return *helper;
  const int rounds = benchRounds();
  TempFolder work;
  BenchServer running(work / "server");
  const ServedArchive served = serveAgentArchive(50);
  const std::string& zipURL = served.url;
  const std::string& digest = served.sha256;
  const std::int64_t size = served.size;

  AgentInstallation installation;
  LauncherState& state = installation.state();
  TestPublisher publisher;
  state.fixed.updatePublicKey = publisher.publicKeyBase64;
  state.fixed.retentionPause = 24h;  // not part of the measure
  // Each round's update passes its probation (its agent answers health) before the next round.
  state.fixed.probePause = 10ms;
  state.fixed.probationTime = 1s;
  const std::string newer =
      publishOnTestServer("latest.json", publisher.sign(manifestText("1.0.1", zipURL, digest, size)));
  const std::string same =
      publishOnTestServer("same.json", publisher.sign(manifestText("1.0.0", zipURL, digest, size)));
  const fs::path agentLog = installation.logDir() / "agent.log";
  const fs::path apps = installation.dataDir() / "app";
  state.tasks.start([&state](StopToken token) { supervise(state, false, token); });
  awaitText(installation.launcherLog(), "Agent 1.0.0 gestartet");

  std::vector<double> lists, downloads, extractions, activations, updates, installs;
  for (int i = 0; i < rounds; ++i) {
    state.fixed.versionListURL = same;
    auto t0 = BenchClock::now();
    if (!checkUpdate(state, {})) return 1;
    lists.push_back(seconds(BenchClock::now() - t0));

    state.fixed.versionListURL = newer;
    std::size_t agentOutput = readFileText(agentLog).size();
    std::size_t logged = readFileText(installation.launcherLog()).size();
    t0 = BenchClock::now();
    std::thread check([&state] {
      Result<CheckOutcome> updated = checkUpdate(state, {});
      if (!updated || updated->version != "1.0.1") {
        std::fprintf(stderr, "update failed: %s\n", updated ? "nothing newer" : updated.error().text.c_str());
        std::exit(1);
      }
    });
    awaitFile(apps / "1.0.1.tmp");
    auto extracting = BenchClock::now();
    awaitText(installation.launcherLog(), "Neustart", logged);
    auto activating = BenchClock::now();
    awaitText(agentLog, "agent ready", agentOutput);
    auto ready = BenchClock::now();
    check.join();
    downloads.push_back(seconds(extracting - t0) - lists.back());
    extractions.push_back(seconds(activating - extracting));
    activations.push_back(seconds(ready - activating));
    updates.push_back(seconds(ready - t0) - lists.back());

    // Back to 1.0.0 for the next round, once the update's probation has passed.
    while (!state.lifecycle.onProbation().empty()) std::this_thread::sleep_for(10ms);
    logged = readFileText(installation.launcherLog()).size();
    ignoreError(removeTree((apps / "1.0.1").string()));
    state.agent.restart();
    awaitText(installation.launcherLog(), "Agent 1.0.0 gestartet", logged);

    ignoreError(removeTree((work / "install").string()));
    t0 = BenchClock::now();
    if (!fetchApp(InstallContext{state.fixed, [](std::chrono::milliseconds) { return true; }, {}}, "1.0.1",
                  zipURL, digest, size, (work / "install" / "1.0.1").string()))
      return 1;
    installs.push_back(seconds(BenchClock::now() - t0));
    std::printf("round %d: update %.3f s (activation %.1f ms), installation alone %.3f s\n", i + 1,
                updates.back(), 1000 * activations.back(), installs.back());
  }
  stopAgent(state);

  const double update = median(updates);
  auto share = [update](double part) { return 100 * part / update; };
  std::printf("\nupdate of a %.0f MiB archive (median of %d)\n", static_cast<double>(size) / (1 << 20),
              rounds);
  std::printf("  version list, fetched and proven (not counted): %.3f s\n", median(lists));
  std::printf("  end of the list to the new agent's first line:  %.3f s\n", update);
  std::printf("    download and digest   %.3f s (%.0f%%)\n", median(downloads), share(median(downloads)));
  std::printf("    extraction and swap   %.3f s (%.0f%%)\n", median(extractions), share(median(extractions)));
  std::printf("    activation            %.3f s (%.0f%%)\n", median(activations), share(median(activations)));
  std::printf("  installation alone (fetchApp), the baseline:    %.3f s\n", median(installs));
  std::printf("  activation adds %.1f ms to the installation (goal: under 100 ms)\n",
              1000 * median(activations));
  return 0;
}
