// Measures an update's activation beside the installation it follows, in the same run:
//   update        from the end of the version list's download to the new agent's first output
//                 line: checkUpdate with a running supervisor and agent, less the list's share
//   list          fetching and proving the list alone (a list that offers nothing newer)
//   installation  fetchApp of the same 50 MiB archive into another folder, split into the
//                 download with its digest and the extraction
// and prints each share and what activation adds to the installation.
// Run with: make bench   (BENCH_ROUNDS=3 by default)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/runner.h"
#include "agent/supervisor.h"
#include "base/sha256.h"
#include "base/tasks.h"
#include "bench/bench_support.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "support/agent_installation.h"
#include "support/signed_list.h"
#include "support/test_server.h"
#include "update/check_update.h"
#include "update/fetch_app.h"
#include "update/unzip.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits until the text shows in the file after its first `from` bytes, polling every millisecond.
void awaitText(const fs::path& file, const std::string& text, std::size_t from = 0) {
  auto until = benchClock::now() + 60s;
  while (readFileText(file).find(text, from) == std::string::npos) {
    if (benchClock::now() > until) {
      std::fprintf(stderr, "never seen in %s: %s\n", file.c_str(), text.c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(1ms);
  }
}

double downloadWithDigest(const std::string& url, const fs::path& file) {
  auto t0 = benchClock::now();
  Result<appendFile> out = appendFile::create(file.string());
  sha256 hash;
  Result<int> status = httpGet(url, 600s, [&](std::string_view piece) {
    hash.add(piece);
    return !out->write(piece);
  });
  out->close();
  hash.digest();
  if (!status || *status != 200) std::exit(1);
  return seconds(benchClock::now() - t0);
}

}  // namespace

int main() {
  const int rounds = benchRounds();
  tempFolder work;
  benchServer running(work / "server");
  const servedArchive served = serveAgentArchive(50);
  const std::string& zipURL = served.url;
  const std::string& digest = served.sha256;
  const std::int64_t size = served.size;

  agentInstallation installation;
  launcherState& state = installation.state();
  testPublisher publisher;
  state.fixed.updatePublicKey = publisher.publicKeyBase64;
  state.fixed.retentionPause = 24h;  // not part of the measure
  const std::string newer =
      publishOnTestServer("latest.json", publisher.sign(manifestText("1.0.1", zipURL, digest, size)));
  const std::string same =
      publishOnTestServer("same.json", publisher.sign(manifestText("1.0.0", zipURL, digest, size)));
  const fs::path agentLog = installation.logDir() / "agent.log";
  const fs::path apps = installation.dataDir() / "app";
  startTask([&state] { supervise(state, false); });
  awaitText(installation.launcherLog(), "Agent 1.0.0 gestartet");

  std::vector<double> updates, lists, installs, downloads, extractions;
  for (int i = 0; i < rounds; ++i) {
    state.fixed.versionListURL = same;
    auto t0 = benchClock::now();
    if (!checkUpdate(state)) return 1;
    lists.push_back(seconds(benchClock::now() - t0));

    state.fixed.versionListURL = newer;
    std::size_t before = readFileText(agentLog).size();
    t0 = benchClock::now();
    Result<std::string> updated = checkUpdate(state);
    if (!updated || *updated != "1.0.1") {
      std::fprintf(stderr, "update failed: %s\n", updated ? "nothing newer" : updated.error().text.c_str());
      return 1;
    }
    awaitText(agentLog, "agent ready", before);
    updates.push_back(seconds(benchClock::now() - t0) - lists.back());

    // Back to 1.0.0 for the next round.
    std::size_t logged = readFileText(installation.launcherLog()).size();
    removeTree((apps / "1.0.1").string());
    state.restart.post();
    stopAgent(state);
    awaitText(installation.launcherLog(), "Agent 1.0.0 gestartet", logged);

    removeTree((work / "install").string());
    t0 = benchClock::now();
    if (fetchApp(state.fixed, "1.0.1", zipURL, digest, size, (work / "install" / "1.0.1").string())) return 1;
    installs.push_back(seconds(benchClock::now() - t0));

    fs::create_directories(work / "pieces");
    downloads.push_back(downloadWithDigest(zipURL, work / "pieces" / "a.zip"));
    removeTree((work / "pieces" / "out").string());
    t0 = benchClock::now();
    if (unzip((work / "pieces" / "a.zip").string(), (work / "pieces" / "out").string(),
              state.fixed.fileLimit))
      return 1;
    extractions.push_back(seconds(benchClock::now() - t0));
    std::printf("round %d: update %.3f s, installation %.3f s\n", i + 1, updates.back(), installs.back());
  }
  stopAgent(state);

  const double update = median(updates), install = median(installs);
  std::printf("\nupdate of a %.0f MiB archive (median of %d)\n", static_cast<double>(size) / (1 << 20),
              rounds);
  std::printf("  version list, fetched and proven (not counted):  %.3f s\n", median(lists));
  std::printf("  end of the list to the new agent's first line:   %.3f s\n", update);
  std::printf("  installation alone (fetchApp), the baseline:     %.3f s\n", install);
  std::printf("    download with its digest  %.3f s (%.0f%%)\n", median(downloads),
              100 * median(downloads) / update);
  std::printf("    extraction                %.3f s (%.0f%%)\n", median(extractions),
              100 * median(extractions) / update);
  std::printf("    activation and restart    %.3f s (%.0f%%)\n", update - install,
              100 * (update - install) / update);
  std::printf("  activation adds %.0f ms to the installation (goal: under 100 ms)\n",
              1000 * (update - install));
  return 0;
}
