/*
 * Shared groundwork of the benchmarks: timing figures, shell commands, file digests and a test
 * server with an archive to download. A BenchServer must be alive before serveAgentArchive is
 * called, as the archive is written into the running server's folder and its address is built from
 * that server.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/sha256.h"
#include "support/test_server.h"

namespace fs = std::filesystem;

double seconds(BenchClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes a copy, so that sorting leaves the caller's order alone. The list must not be empty. An
// even count gives the upper of the two middle values: index 2 of four.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void runCommand(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string digestOfFile(const fs::path& file) {
  Sha256 h;
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  // The last read usually comes up short and fails, but gcount still tells how many bytes arrived.
  // A file of 2.5 MiB takes two full reads and a failed one of 512 KiB, which is hashed too.
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    h.add(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  auto d = h.digest();
  return hexText(d.data(), d.size());
}

namespace {

fs::path script(const char* name) { return fs::path(KLV_SOURCE_DIR) / name; }

}  // namespace

BenchServer::BenchServer(const fs::path& folder) : folder_(folder) {
  runCommand("/usr/bin/python3 " + shellQuoted(script("tests/test_server/test_server.py")) + " start " +
             shellQuoted(folder));
  // Set for the whole process, replacing earlier values, and left in place when the server stops.
  setenv("KLV_TEST_SERVER", folder.c_str(), 1);
  setenv("SSL_CERT_FILE", (folder / "trusted-bundle.pem").c_str(), 1);
}

BenchServer::~BenchServer() {
  // Not runCommand, which would exit the process from within a destructor if the stop failed.
  std::system(("/usr/bin/python3 " + shellQuoted(script("tests/test_server/test_server.py")) + " stop " +
               shellQuoted(folder_))
                  .c_str());
}

ServedArchive serveAgentArchive(int mib) {
  std::printf("making the archive...\n");
  const fs::path archive = testServer().root / "agent-1.0.1.zip";
  runCommand("/usr/bin/python3 " + shellQuoted(script("tests/bench/make_install_archive.py")) + " " +
             shellQuoted(archive) + " 1.0.1 " + std::to_string(mib));
  // Size and digest are taken from the finished file, so they match what is served.
  return {testServer().httpsBase() + "/files/agent-1.0.1.zip",
          static_cast<std::int64_t>(fs::file_size(archive)), digestOfFile(archive)};
}

int benchRounds() { return std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 3; }
