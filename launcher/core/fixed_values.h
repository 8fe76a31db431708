#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/build_settings.h"

// The launcher's fixed values in one record. Production always uses the defaults; a test may
// build a copy with shorter times or another port.
struct FixedValues {
  std::string version = kBuildVersion;
  std::string versionListURL = kBuildVersionListURL;
  std::string updatePublicKey = kBuildUpdatePublicKey;

  int port = 8090;  // the agent's web console and health answer

  // The health answer is asked of 127.0.0.1 at the port, on this path.
  static constexpr const char* kHealthPath = "/health";

  std::string consoleURL() const { return "http://localhost:" + std::to_string(port); }
  std::string healthURL() const { return "http://127.0.0.1:" + std::to_string(port) + kHealthPath; }

  // Each log (the agent's output, the launcher's own lines) is moved aside once it has grown
  // past this size.
  std::int64_t logLimit = 5'242'880;

  // Readiness after each start: up to probeCount probes, each after probePause and each
  // allowed probeTimeout for the whole exchange.
  int probeCount = 60;
  std::chrono::milliseconds probePause = std::chrono::seconds(1);
  std::chrono::milliseconds probeTimeout = std::chrono::seconds(3);

  // The back-off: pauses before restarting an agent that ended, growing while runs keep failing
  // quickly; a run longer than restartReset starts the sequence over.
  std::array<std::chrono::milliseconds, 4> restartPauses = {
      std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(60)};
  std::chrono::milliseconds restartReset = std::chrono::seconds(300);

  // Once the agent has ended, what is left of its output is read for at most this long.
  std::chrono::milliseconds outputGrace = std::chrono::seconds(2);

  // The version list: fetched within listTimeout, of which at most listLimit bytes are read.
  std::chrono::milliseconds listTimeout = std::chrono::seconds(30);
  std::size_t listLimit = 1'048'576;

  // The periodic check: the first one this long after start, each later one this long after the
  // end of the one before.
  std::chrono::milliseconds firstUpdateDelay = std::chrono::seconds(120);
  std::chrono::milliseconds updateInterval = std::chrono::hours(6);

  // Installing a version: the archive's download may take downloadTimeout as a whole, and no more
  // than archiveLimit bytes of it are read. Its extraction is refused when a file entry holds more
  // than fileLimit bytes, when its files together hold more than extractedLimit bytes, or when it
  // has more than entryLimit entries.
  std::chrono::milliseconds downloadTimeout = std::chrono::seconds(600);
  std::int64_t archiveLimit = 209'715'200;
  std::int64_t fileLimit = 104'857'600;
  std::int64_t extractedLimit = 2'147'483'648;
  std::int64_t entryLimit = 100'000;
  // The index of an archive, which an update that fetches only the changed files reads: no more
  // than indexLimit bytes of it, within downloadTimeout.
  std::int64_t indexLimit = 33'554'432;
  // A download that breaks off is tried again after each of these pauses, resuming where it
  // stopped.
  std::array<std::chrono::milliseconds, 3> downloadRetryPauses = {
      std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::seconds(120)};

  // A rename or removal of an installation's folders that another program's hold refuses is
  // tried again for this long.
  std::chrono::milliseconds heldFileLimit = std::chrono::seconds(30);

  // Old versions are trimmed this long after an update was activated.
  std::chrono::milliseconds retentionPause = std::chrono::seconds(30);

  // An installed update is activated once the agent prints no more, which the health answer is
  // asked for every awakePause, or after printWaitLimit of waiting all the same.
  std::chrono::milliseconds printWaitLimit = std::chrono::hours(2);

  // An activated version is on probation for probationTime: it fails when none of its runs
  // becomes ready by then, or at the probationEnds-th end of its runs that the launcher did not
  // cause and whose exit code was not 0.
  std::chrono::milliseconds probationTime = std::chrono::minutes(10);
  int probationEnds = 3;

  // Keeping the PC awake while print jobs run: the health answer is probed awakePause after the
  // end of the probe before, each probe allowed awakeProbeTimeout for the whole exchange and no
  // more than awakeBodyLimit bytes of its body read.
  std::chrono::milliseconds awakePause = std::chrono::seconds(60);
  std::chrono::milliseconds awakeProbeTimeout = std::chrono::seconds(3);
  std::size_t awakeBodyLimit = 65'536;

  // An agent that was ready and whose process lives is restarted once those probes have found no
  // answer of status 200 for hungLimit.
  std::chrono::milliseconds hungLimit = std::chrono::minutes(5);
};
