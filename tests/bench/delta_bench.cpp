// Measures an update that fetches only the changed files of a 150 MiB, 3,000-file release beside
// the full install of the same release in the same run, and prints the ratios of bytes and time:
//   code  the release changed package.json and the agent's own code in src/ only
//   all   the release changed every file (keeping their sizes: the worst case for the decision)
// Both on the loopback HTTPS test server, and once more each on a line of 10 Mbit/s that the
// server simulates (one round: a full install takes about two minutes there).
// The running version is the base release, extracted. Run with: make bench (BENCH_ROUNDS=3).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "index_making.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "support/signed_list.h"
#include "support/test_server.h"
#include "update/fetch_app.h"
#include "zip/unzip.h"

namespace fs = std::filesystem;

namespace {

// A release on the server: its archive and its index, each at the resumable route of mode.
struct Release {
  std::string version;
  fs::path archive;
  std::string url;
  std::int64_t size = 0;
  std::string sha256;
  IndexReference index;
};

Release makeRelease(const std::string& name, const std::string& version, const std::string& variant,
                    const std::string& mode) {
  Release r{version, testServer().root / name, "", 0, "", {}};
  runCommand("/usr/bin/python3 " +
             shellQuoted(fs::path(KLV_SOURCE_DIR) / "tests/bench/make_install_archive.py") + " " +
             shellQuoted(r.archive) + " " + version + " 150 " + variant);
  r.size = static_cast<std::int64_t>(fs::file_size(r.archive));
  r.sha256 = digestOfFile(r.archive);
  r.url = testServer().httpsBase() + "/resumable/" + mode + "/" + name;
  Result<ArchiveIndex> index = indexArchive(r.archive.string(), {r.size, r.sha256});
  if (!index) {
    std::fprintf(stderr, "no index: %s\n", index.error().text.c_str());
    std::exit(1);
  }
  const std::string text = archiveIndexText(*index);
  writeFileText(testServer().root / (name + ".index.json"), text);
  r.index = {testServer().httpsBase() + "/resumable/" + mode + "/" + name + ".index.json",
             static_cast<std::int64_t>(text.size()), sha256Hex(text)};
  // The server hashes a file once for its ETag, at the first request: not part of any measure.
  ignoreError(httpGet(r.url, std::chrono::seconds(60), nullptr));
  return r;
}

Release onMode(Release r, const std::string& mode) {
  const auto swapMode = [&](std::string& url) {
    const std::size_t at = url.find("/resumable/") + 11;
    url.replace(at, url.find('/', at) - at, mode);
  };
  swapMode(r.url);
  swapMode(r.index.url);
  return r;
}

struct Measure {
  double seconds = 0;
  std::int64_t bytes = 0;
};

// One install of the release into apps, from its whole archive or from the running version.
Measure install(const Release& r, const fs::path& apps, const std::vector<std::string>& running,
                bool fromChanges) {
  const fs::path target = apps / r.version;
  ignoreError(removeTree(target.string()));
  runCommand("sync");
  const std::int64_t before = bytesSentFor(r.url) + bytesSentFor(r.index.url);
  const auto t0 = BenchClock::now();
  FixedValues fixed;
  Result<void> installed =
      fetchApp(InstallContext{fixed, [](std::chrono::milliseconds) { return true; }, {}}, r.version, r.url,
               r.sha256, r.size, target.string(), fromChanges ? DeltaBasis{r.index, running} : DeltaBasis{});
  const double took = seconds(BenchClock::now() - t0);
  if (!installed) {
    std::fprintf(stderr, "installation failed: %s\n", installed.error().text.c_str());
    std::exit(1);
  }
  return {took, bytesSentFor(r.url) + bytesSentFor(r.index.url) - before};
}

void report(const char* what, const std::vector<Measure>& full, const std::vector<Measure>& changes,
            const char* goal) {
  std::vector<double> fullTimes, changeTimes;
  for (const Measure& m : full) fullTimes.push_back(m.seconds);
  for (const Measure& m : changes) changeTimes.push_back(m.seconds);
  const double bytesRatio =
      static_cast<double>(changes.back().bytes) / static_cast<double>(full.back().bytes);
  std::printf("\n%s (median of %zu)\n", what, full.size());
  std::printf("  full install:     %.2f s, %.1f MiB fetched\n", median(fullTimes),
              static_cast<double>(full.back().bytes) / (1 << 20));
  std::printf("  from changes:     %.2f s, %.3f MiB fetched (index included)\n", median(changeTimes),
              static_cast<double>(changes.back().bytes) / (1 << 20));
  std::printf("  ratio bytes:      %.4f\n", bytesRatio);
  std::printf("  ratio time:       %.2f   (%s)\n", median(changeTimes) / median(fullTimes), goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> helper = serveAsHttpHelper(argc, argv)) return *helper;
  const int rounds = benchRounds();
  TempFolder work;
  BenchServer running(work / "server");
  std::printf("making the archives...\n");
  const Release base = makeRelease("agent-1.0.0.zip", "1.0.0", "", "plain");
  const Release code = makeRelease("agent-1.0.1-code.zip", "1.0.1", "code", "plain");
  const Release all = makeRelease("agent-1.0.1-all.zip", "1.0.1", "all", "plain");
  const fs::path apps = work / "data" / "app";
  const fs::path current = apps / "1.0.0";
  if (!unzip(base.archive.string(), current.string(), extractionLimits(FixedValues{}))) {
    std::fprintf(stderr, "cannot extract the running version\n");
    return 1;
  }
  const std::vector<std::string> runningVersion{current.string()};
  std::printf("archive: %.1f MiB, index: %.0f KiB\n", static_cast<double>(code.size) / (1 << 20),
              static_cast<double>(code.index.size) / 1024);

  std::vector<Measure> codeFull, codeChanges, allFull, allChanges;
  for (int i = 0; i < rounds; ++i) {
    codeFull.push_back(install(code, apps, runningVersion, false));
    codeChanges.push_back(install(code, apps, runningVersion, true));
    allFull.push_back(install(all, apps, runningVersion, false));
    allChanges.push_back(install(all, apps, runningVersion, true));
    std::printf("round %d: code %.2f s / %.2f s, all %.2f s / %.2f s (full / from changes)\n", i + 1,
                codeFull.back().seconds, codeChanges.back().seconds, allFull.back().seconds,
                allChanges.back().seconds);
  }
  report("a release that changed its own code only, loopback", codeFull, codeChanges,
         "goal: bytes at most 0.02, time at most 0.5");
  report("a release that changed every file, loopback", allFull, allChanges,
         "the index's request and the sample of files cost the same on any line: the goal is judged "
         "on the thin line below");

  // On loopback the whole archive arrives in well under a second, so the one request more that
  // the index costs (some 30 ms through the HTTP helper and the test server's TLS) weighs there as
  // it never does on a shop's line; both releases are measured on a thin line too.
  std::printf("\non a line of 10 Mbit/s, one round each (about six minutes)...\n");
  const Release slowCode = onMode(code, "10mbit");
  const Measure slowCodeFull = install(slowCode, apps, runningVersion, false);
  const Measure slowCodeChanges = install(slowCode, apps, runningVersion, true);
  report("a release that changed its own code only, 10 Mbit/s", {slowCodeFull}, {slowCodeChanges},
         "the line's time saved");
  const Release slowAll = onMode(all, "10mbit");
  const Measure slowAllFull = install(slowAll, apps, runningVersion, false);
  const Measure slowAllChanges = install(slowAll, apps, runningVersion, true);
  report("a release that changed every file, 10 Mbit/s", {slowAllFull}, {slowAllChanges},
         "goal: bytes and time at most 1.02");
  return 0;
}
