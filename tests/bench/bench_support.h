#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

using benchClock = std::chrono::steady_clock;

double seconds(benchClock::duration d);
double median(std::vector<double> values);
// Runs a shell command; a failure ends the benchmark.
void runCommand(const std::string& command);
std::string shellQuoted(const std::filesystem::path& path);
std::string digestOfFile(const std::filesystem::path& file);

// The loopback HTTPS test server, started in a folder of its own for one benchmark and stopped
// with it; the process trusts its CA.
class benchServer {
 public:
  explicit benchServer(const std::filesystem::path& folder);
  benchServer(const benchServer&) = delete;
  benchServer& operator=(const benchServer&) = delete;
  ~benchServer();

 private:
  std::filesystem::path folder_;
};

// An agent package of version 1.0.1, about mib MiB in 3,000 files (make_install_archive.py),
// served by the running benchServer.
struct servedArchive {
  std::string url;
  std::int64_t size = 0;
  std::string sha256;
};
servedArchive serveAgentArchive(int mib);

// BENCH_ROUNDS, 3 when unset.
int benchRounds();
