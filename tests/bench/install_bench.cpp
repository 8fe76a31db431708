// Measures installing a version beside a baseline in the same run and prints the ratio:
//   ours      fetchApp of a 150 MiB archive of 3,000 files (half stored, half deflated) from
//             the loopback HTTPS test server: download, length and digest, extraction, swap
//   baseline  curl of the same address into a file, sha256sum of it and unzip into a folder
// It also prints how much this process's resident memory grew while it installed.
// Run with: make bench   (BENCH_ROUNDS=3 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "support/temp_folder.h"
#include "support/test_server.h"
#include "update/fetch_app.h"

namespace fs = std::filesystem;

namespace {

// A field of /proc/self/status in KiB.
long statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts the peak of resident memory afresh from what is resident now.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> helper = serveAsHttpHelper(argc, argv)) return *helper;
  const int rounds = benchRounds();
  TempFolder work;
  BenchServer running(work / "server");
  const ServedArchive served = serveAgentArchive(150);
  const std::string& url = served.url;
  const std::int64_t size = served.size;
  const std::string& digest = served.sha256;
  std::printf("archive: %.1f MiB\n", static_cast<double>(size) / (1 << 20));

  const fs::path baseDir = work / "baseline";
  const fs::path apps = work / "data" / "app";
  const std::string baseline = "curl -sS --fail --cacert " + shellQuoted(testServer().caFile) + " -o " +
                               shellQuoted(baseDir / "a.zip") + " " + url + " && sha256sum " +
                               shellQuoted(baseDir / "a.zip") + " >/dev/null && unzip -q " +
                               shellQuoted(baseDir / "a.zip") + " -d " + shellQuoted(baseDir / "out");
  FixedValues fixed;
  std::vector<double> ours, theirs;
  long growth = 0;
  for (int i = 0; i < rounds; ++i) {
    ignoreError(removeTree(baseDir.string()));
    fs::create_directories(baseDir);
    runCommand("sync");
    auto t0 = BenchClock::now();
    runCommand(baseline);
    theirs.push_back(seconds(BenchClock::now() - t0));

    ignoreError(removeTree(apps.string()));
    runCommand("sync");
    resetPeakMemory();
    long before = statusKiB("VmRSS");
    t0 = BenchClock::now();
    Result<void> installed =
        fetchApp(InstallContext{fixed, [](std::chrono::milliseconds) { return true; }, {}}, "1.0.1", url,
                 digest, size, (apps / "1.0.1").string());
    ours.push_back(seconds(BenchClock::now() - t0));
    growth = std::max(growth, statusKiB("VmHWM") - before);
    if (!installed) {
      std::fprintf(stderr, "installation failed: %s\n", installed.error().text.c_str());
      return 1;
    }
    std::printf("round %d: baseline %.2f s, ours %.2f s\n", i + 1, theirs.back(), ours.back());
  }

  std::printf("\ninstallation of %.0f MiB (median of %d)\n", static_cast<double>(size) / (1 << 20), rounds);
  std::printf("  baseline (curl + sha256sum + unzip): %.2f s\n", median(theirs));
  std::printf("  ours (fetchApp):                     %.2f s\n", median(ours));
  std::printf("  ratio ours/baseline:                 %.2f (goal: at most 0.60)\n",
              median(ours) / median(theirs));
  std::printf("  resident memory growth while installing: %ld KiB (goal: under 6144)\n", growth);
  return 0;
}
