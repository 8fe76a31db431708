#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// What the launcher knows of each version that an update brought: the record in the data folder
// that says what was proven, while the installed folders say what exists.
inline constexpr const char* kLifecycleFile = "updates.json";

enum class VersionStage {
  pending,    // installed, waiting for its activation
  probation,  // activated, judged on evidence
  proven,     // passed its probation, or ran before any record existed
  failed,     // failed its probation: tried once more after a day, then barred
};

// The stage's name as the record writes it: "pending", "probation", "proven", "failed".
const char* stageName(VersionStage stage);

// What a pending version waits for.
enum class PendingCause { printer, probation };

struct VersionRecord {
  VersionStage stage = VersionStage::pending;
  std::int64_t since = 0;  // when the version entered its stage, in seconds since 1970 (UTC)
  PendingCause waitsFor = PendingCause::printer;
  bool ready = false;        // on probation: one of its runs answered its health probe
  int abnormalEnds = 0;      // on probation: its runs' ends that the launcher did not cause
  int failures = 0;          // how often it failed; kept through the second try
  std::string reason{};      // why it failed last
  std::int64_t retryAt = 0;  // failed: when it may be tried again; 0 when it is barred

  bool operator==(const VersionRecord&) const = default;
};

// What the launcher keeps of the version lists it accepted, so that an older list, or one signed
// only by a key withdrawn since, is refused also after a restart.
struct ListTrust {
  std::int64_t serial = 0;               // the highest serial accepted; 0 while none had one
  std::vector<std::string> revokedKeys;  // public keys in standard Base64, each once, in order

  bool operator==(const ListTrust&) const = default;
};

struct LifecycleRecord {
  std::map<std::string, VersionRecord> versions;
  ListTrust lists;

  bool operator==(const LifecycleRecord&) const = default;
};

// The record as the file holds it, and back. A text that is not such a record is an error.
std::string encodeLifecycle(const LifecycleRecord& record);
[[nodiscard]] Result<LifecycleRecord> decodeLifecycle(std::string_view text);

// How the record was found at the launcher's start.
enum class RecordFound {
  read,        // the file was there and readable
  absent,      // there was no file: the first start over this data folder, or over an earlier launcher's
  unreadable,  // the file was there but not a record: it has been moved aside to updates.json.bad
  setAside,    // no file, but one moved aside earlier: a start after it could not write a new one
};

struct FoundRecord {
  LifecycleRecord record;
  RecordFound found = RecordFound::absent;
  std::string problem;  // for an unreadable record: what was wrong with it
};

// Reads the data folder's record; one that cannot be read is moved aside, never overwritten.
FoundRecord readLifecycle(const std::string& dataDir);

// Writes the record whole: under a temporary name, flushed, renamed over the old one, and the
// folder flushed, so that any end of the process leaves the old record or the new one.
[[nodiscard]] Result<void> writeLifecycle(const std::string& dataDir, const LifecycleRecord& record);
