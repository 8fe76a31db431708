#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/fixed_values.h"
#include "update/version_list.h"
#include "update/version_swap.h"

// What a download tells as it goes; each call may be empty.
struct DownloadEvents {
  // A try has its answer: the bytes it starts from (0, or what an earlier try stored) and the
  // archive's whole length (-1 when neither the list nor the answer gives it).
  std::function<void(std::int64_t from, std::int64_t total)> started;
  // More of the archive is stored: stored bytes of it in all.
  std::function<void(std::int64_t stored)> progress;
  // The archive is stored whole.
  std::function<void(std::int64_t total)> finished;
};

// What an installation needs besides the announced version: the fixed values, the pause between
// tries of a file that another program holds (false once the launcher is stopping), and, for
// tests, a call after each step ("download" once the first bytes are stored, "extracting" once
// the first entry is written, "extracted",
// "recorded", "moved aside", "renamed in"), which may be empty.
struct InstallContext {
  const FixedValues& fixed;
  RetryPause pause;
  std::function<void(std::string_view step)> reached;
  DownloadEvents download{};
};

// What an installation may build the new version from instead of the whole archive: the index of
// the archive that the signed list names (none: no url), and the folders of complete versions on
// this PC, the running one first.
struct DeltaBasis {
  IndexReference index;
  std::vector<std::string> folders;
};

// Installs one announced version into target: downloads the archive at zipURL (see
// downloadArchive, which resumes a download that broke off), proves it by its length (when size
// is 1 or more) and its SHA-256 digest (hexadecimal, either case), extracts it into
// target + ".tmp" (flushed to the disk), checks that the package there reports version, writes
// the install record that marks it complete, and only then swaps it in for target (see swapIn).
// Until that last step an existing target is untouched. A download that broke off stays for the
// next try; a whole archive goes at the end of the call, proven or not, and so does a failed
// extraction, unless the process itself ends on the way: then they are leftovers, never taken
// for an installed version.
// With an index in delta, the version is first built from the files that it shares with the
// folders plus the changed ones alone (see installDelta), and recorded and swapped in the same
// way; where that gives way, the log says why ("Update <v>: ganzes ZIP wird geladen (<why>)")
// and the whole archive is installed as above. Giving way removes only the parts fetched for
// the changed files; a download of the whole archive that broke off stays, and while it is one
// that downloadArchive resumes, the next call resumes it at once without trying the changes.
[[nodiscard]] Result<void> fetchApp(const InstallContext& context, const std::string& version,
                                    const std::string& zipURL, const std::string& sha256, std::int64_t size,
                                    const std::string& target, const DeltaBasis& delta = {});
