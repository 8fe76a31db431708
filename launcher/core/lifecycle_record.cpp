/*
 * Converts the update record between memory and JSON, and keeps its file intact across crashes.
 * Decoding is all or nothing: one malformed entry makes the whole text unreadable, and
 * readLifecycle then moves the file aside and starts from an empty record. Writing goes through a
 * temporary file, so the real name never holds a half-written record.
 */
#include "core/lifecycle_record.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/files.h"
#include "platform/native_paths.h"

namespace {

// Both directions use this table, so a stage missing here would be written as "pending" and a name
// missing here would make a record unreadable.
constexpr std::array<std::pair<VersionStage, const char*>, 4> kStageNames{{
    {VersionStage::pending, "pending"},
    {VersionStage::probation, "probation"},
    {VersionStage::proven, "proven"},
    {VersionStage::failed, "failed"},
}};

nlohmann::json encodeVersion(const VersionRecord& v) {
  nlohmann::json entry{{"State", stageName(v.stage)}, {"Since", v.since}};
  // Only the members of the current stage are written; values left over from another stage are
  // lost on the next read. Failures, below, is written for every stage once it is above 0.
  switch (v.stage) {
    case VersionStage::pending:
      entry["WaitsFor"] = v.waitsFor == PendingCause::printer ? "printer" : "probation";
      break;
    case VersionStage::probation:
      entry["Ready"] = v.ready;
      entry["AbnormalEnds"] = v.abnormalEnds;
      break;
    case VersionStage::proven:
      break;
    case VersionStage::failed:
      entry["Reason"] = v.reason;
      entry["RetryAt"] = v.retryAt;
      break;
  }
  if (v.failures > 0) entry["Failures"] = v.failures;
  return entry;
}

// One member of an entry, when present with the right type; absent members keep their default.
template <class T>
bool member(const nlohmann::json& entry, const char* name, T& value) {
  if (!entry.contains(name)) return true;
  const nlohmann::json& m = entry[name];
  if constexpr (std::is_same_v<T, bool>) {
    if (!m.is_boolean()) return false;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!m.is_string()) return false;
  } else {
    // A number with a fraction part, even 3.0, is refused here.
    if (!m.is_number_integer()) return false;
  }
  value = m.get<T>();
  return true;
}

bool decodeVersion(const nlohmann::json& entry, VersionRecord& v) {
  if (!entry.is_object() || !entry.contains("State") || !entry["State"].is_string()) return false;
  const std::string state = entry["State"].get<std::string>();
  bool known = false;
  for (const auto& [each, name] : kStageNames) {
    if (state == name) {
      v.stage = each;
      known = true;
    }
  }
  std::string waitsFor = "printer";
  // The chain stops at the first bad member, so v may be partly filled when false is returned;
  // decodeLifecycle then discards it.
  bool whole = known && member(entry, "Since", v.since) && member(entry, "WaitsFor", waitsFor) &&
               member(entry, "Ready", v.ready) && member(entry, "AbnormalEnds", v.abnormalEnds) &&
               member(entry, "Failures", v.failures) && member(entry, "Reason", v.reason) &&
               member(entry, "RetryAt", v.retryAt);
  // Any text other than "probation" reads as the printer, so an unknown cause does not make the
  // record unreadable.
  v.waitsFor = waitsFor == "probation" ? PendingCause::probation : PendingCause::printer;
  return whole;
}

// An absent list is valid and leaves keys as they are, while a single element that is not text
// refuses the whole list.
bool decodeRevokedKeys(const nlohmann::json& whole, std::vector<std::string>& keys) {
  if (!whole.contains("RevokedKeys")) return true;
  const nlohmann::json& list = whole["RevokedKeys"];
  if (!list.is_array()) return false;
  for (const nlohmann::json& key : list) {
    if (!key.is_string()) return false;
    keys.push_back(key.get<std::string>());
  }
  return true;
}

std::string recordPath(const std::string& dataDir) { return joinPath({dataDir, kLifecycleFile}); }

}  // namespace

const char* stageName(VersionStage stage) {
  for (const auto& [each, name] : kStageNames)
    if (each == stage) return name;
  return "pending";
}

std::string encodeLifecycle(const LifecycleRecord& record) {
  nlohmann::json versions = nlohmann::json::object();
  for (const auto& [version, v] : record.versions) versions[version] = encodeVersion(v);
  nlohmann::json whole{{"Versions", versions}};
  if (record.lists.serial != 0) whole["ListSerial"] = record.lists.serial;
  if (!record.lists.revokedKeys.empty()) whole["RevokedKeys"] = record.lists.revokedKeys;
  // With the replace handler, invalid UTF-8, for instance in a failure reason, becomes a
  // replacement character; the default handler would throw.
  return whole.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<LifecycleRecord> decodeLifecycle(std::string_view text) {
  const Error unreadable{"Update-Protokoll unlesbar"};
  // With exceptions turned off, a syntax error yields a discarded value, which fails the is_object
  // test below.
  nlohmann::json whole = nlohmann::json::parse(text, nullptr, false);
  if (!whole.is_object() || !whole.contains("Versions") || !whole["Versions"].is_object())
    return fail(unreadable);
  LifecycleRecord record;
  for (const auto& [version, entry] : whole["Versions"].items()) {
    VersionRecord v;
    if (version.empty() || !decodeVersion(entry, v)) return fail(unreadable);
    record.versions[version] = v;
  }
  if (!member(whole, "ListSerial", record.lists.serial) ||
      !decodeRevokedKeys(whole, record.lists.revokedKeys))
    return fail(unreadable);
  return record;
}

FoundRecord readLifecycle(const std::string& dataDir) {
  const std::string path = recordPath(dataDir);
  // Only a record set aside tells a data folder whose record was lost from one that never had one.
  if (!statReadable(path))
    return {{}, statReadable(path + ".bad") ? RecordFound::setAside : RecordFound::absent, ""};
  Result<std::string> text = readFile(path);
  Result<LifecycleRecord> record = text ? decodeLifecycle(*text) : fail(text.error());
  if (record) return {*record, RecordFound::read, ""};
  // The rename frees the real name for a new record. If none gets written, the next start finds
  // only the .bad file and reports setAside.
  ignoreError(renameReplacing(path, path + ".bad"));
  return {{}, RecordFound::unreadable, record.error().text};
}

Result<void> writeLifecycle(const std::string& dataDir, const LifecycleRecord& record) {
  const std::string path = recordPath(dataDir);
  const std::string fresh = path + ".tmp";
  // The content must reach the disk before the rename; otherwise a power loss could leave the real
  // name on an incomplete file. The temporary name is fixed, so writes for one folder must not
  // overlap.
  if (Result<void> written = writeFileFlushed(fresh, encodeLifecycle(record)); !written) return written;
  if (Result<void> renamed = renameReplacing(fresh, path); !renamed) return renamed;
  // An error here comes after the rename, so the new record is already in place although the
  // caller is told of a failure.
  return flushFolder(dataDir);
}
