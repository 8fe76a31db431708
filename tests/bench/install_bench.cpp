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

#include "base/sha256.h"
#include "platform/files.h"
#include "support/temp_folder.h"
#include "support/test_server.h"
#include "update/fetch_app.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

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

std::string digestOfFile(const fs::path& file) {
  sha256 h;
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    h.add(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  auto d = h.digest();
  return hexText(d.data(), d.size());
}

}  // namespace

int main() {
  const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 3;
  const fs::path source = KLV_SOURCE_DIR;
  tempFolder work;
  const fs::path serverDir = work / "server";
  run("/usr/bin/python3 " + quoted(source / "tests/test_server/test_server.py") + " start " +
      quoted(serverDir));
  setenv("KLV_TEST_SERVER", serverDir.c_str(), 1);
  setenv("SSL_CERT_FILE", (serverDir / "trusted-bundle.pem").c_str(), 1);
  const testServerFacts& server = testServer();

  std::printf("making the archive...\n");
  const fs::path archive = server.root / "agent-1.0.1.zip";
  run("/usr/bin/python3 " + quoted(source / "tests/bench/make_install_archive.py") + " " + quoted(archive) +
      " 1.0.1");
  const std::string url = server.httpsBase() + "/files/agent-1.0.1.zip";
  const auto size = static_cast<std::int64_t>(fs::file_size(archive));
  const std::string digest = digestOfFile(archive);
  std::printf("archive: %.1f MiB\n", static_cast<double>(size) / (1 << 20));

  const fs::path baseDir = work / "baseline";
  const fs::path apps = work / "data" / "app";
  const std::string baseline = "curl -sS --fail --cacert " + quoted(server.caFile) + " -o " +
                               quoted(baseDir / "a.zip") + " " + url + " && sha256sum " +
                               quoted(baseDir / "a.zip") + " >/dev/null && unzip -q " +
                               quoted(baseDir / "a.zip") + " -d " + quoted(baseDir / "out");
  fixedValues fixed;
  std::vector<double> ours, theirs;
  long growth = 0;
  for (int i = 0; i < rounds; ++i) {
    removeTree(baseDir.string());
    fs::create_directories(baseDir);
    run("sync");
    auto t0 = clock_type::now();
    run(baseline);
    theirs.push_back(seconds(clock_type::now() - t0));

    removeTree(apps.string());
    run("sync");
    resetPeakMemory();
    long before = statusKiB("VmRSS");
    t0 = clock_type::now();
    Status installed = fetchApp(fixed, "1.0.1", url, digest, size, (apps / "1.0.1").string());
    ours.push_back(seconds(clock_type::now() - t0));
    growth = std::max(growth, statusKiB("VmHWM") - before);
    if (installed) {
      std::fprintf(stderr, "installation failed: %s\n", installed->text.c_str());
      return 1;
    }
    std::printf("round %d: baseline %.2f s, ours %.2f s\n", i + 1, theirs.back(), ours.back());
  }
  run("/usr/bin/python3 " + quoted(source / "tests/test_server/test_server.py") + " stop " +
      quoted(serverDir));

  std::printf("\ninstallation of %.0f MiB (median of %d)\n", static_cast<double>(size) / (1 << 20), rounds);
  std::printf("  baseline (curl + sha256sum + unzip): %.2f s\n", median(theirs));
  std::printf("  ours (fetchApp):                     %.2f s\n", median(ours));
  std::printf("  ratio ours/baseline:                 %.2f (goal: at most 1.10)\n",
              median(ours) / median(theirs));
  std::printf("  resident memory growth while installing: %ld KiB (goal: under 8192)\n", growth);
  return 0;
}
