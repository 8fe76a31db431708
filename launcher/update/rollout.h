#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

// A staged release: the list's Rollout (0 to 100, 100 when absent) is the share of PCs, in
// percent, to which a periodic check offers its version. Each installation draws a random 128-bit
// id once; the hash of id and version places it on one of 10,000 places, and the version is
// offered when that place lies below Rollout × 100. Each version so reaches another share of PCs
// first, and a PC keeps its answer for a version from check to check; widening a release keeps the
// PCs that have it in the stage.

// The installation's id, 32 lower-case hexadecimal digits, from the file installation-id in the
// data folder; drawn and written there (flushed, then renamed into place) when the file is missing
// or holds no such id. A failure to write gives the failure, with the id drawn in its text's stead:
// the caller may use it for this launcher's life.
struct InstallationId {
  std::string id;
  Result<void> kept;  // whether the id is on the disk
};
InstallationId installationId(const std::string& dataDir);

// Where the installation with this id lies for this version: 0 to 9,999.
int rolloutPlace(std::string_view id, std::string_view version);

// Whether a version with this Rollout is offered to the installation with this id.
bool inRollout(std::string_view id, std::string_view version, std::int64_t rollout);
