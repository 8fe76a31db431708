#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

using BenchClock = std::chrono::steady_clock;

double seconds(BenchClock::duration d);
double median(std::vector<double> values);
// Runs a shell command; a failure ends the benchmark.
void runCommand(const std::string& command);
std::string shellQuoted(const std::filesystem::path& path);
std::string digestOfFile(const std::filesystem::path& file);

// The loopback HTTPS test server, started in a folder of its own for one benchmark and stopped
// with it; the process trusts its CA.
class BenchServer {
 public:
  explicit BenchServer(const std::filesystem::path& folder);
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;
  ~BenchServer();

 private:
  std::filesystem::path folder_;
};

// An agent package of version 1.0.1, about mib MiB in 3,000 files (make_install_archive.py),
// served by the running BenchServer.
struct ServedArchive {
  std::string url;
  std::int64_t size = 0;
  std::string sha256;
};
ServedArchive serveAgentArchive(int mib);

// BENCH_ROUNDS, 3 when unset.
int benchRounds();
