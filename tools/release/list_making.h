#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "tool_arguments.h"

// The keys that sign a release, read from the files of --private in the order given.
struct ReleaseKeys {
  std::vector<std::string> privateKeys;  // 32-byte seeds
  std::vector<std::string> publicKeys;   // 32-byte keys, each beside its seed
};
[[nodiscard]] Result<ReleaseKeys> readReleaseKeys(const std::vector<std::string>& files);

// How fresh a list is made: its serial, its expiry and the keys it revokes.
struct Freshness {
  std::int64_t serial = 0;
  std::string expires;                   // RFC 3339, UTC
  std::vector<std::string> revokedKeys;  // standard Base64
};

// The freshness that --serial, --valid-for and --revoke ask for, at now, for a list that follows
// one of serial before (0 for none) and adds to the keys that it revoked: by default the serial
// is now in seconds since 1970, or one above before where that is not above it; the list is
// valid for 30 days. A usage error names the option.
[[nodiscard]] Result<Freshness> askedFreshness(const ToolArguments& args,
                                               std::chrono::system_clock::time_point now, std::int64_t before,
                                               std::vector<std::string> revokedBefore);

// The share of PCs, in percent, that --rollout asks a release to reach (0 to 100); none when
// it is not given. A usage error names the option.
[[nodiscard]] Result<std::optional<std::int64_t>> askedRollout(const ToolArguments& args);

// The version list of payload signed by every key, proven as the launcher proves a list that it
// has never seen an earlier one of, trusting exactly these keys, at now: a list that would not
// prove is an error and is not given.
[[nodiscard]] Result<std::string> provenListText(const std::string& payload, const ReleaseKeys& keys,
                                                 std::chrono::system_clock::time_point now);
