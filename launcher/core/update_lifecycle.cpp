/*
 * Keeps the stage of each update version in record_ and moves it from pending through probation to
 * proven or failed. open sets the folder and the writer, then settle loads or builds the record. A
 * change of stage is made on a copy, which is written and then adopted in memory; activate alone
 * refuses to adopt a copy that could not be written. The take-back, the waiter's flags, the
 * announcements and the steady-clock starts live only in memory. Public methods take mu_
 * themselves, while settleAbsent and the methods ending in Locked expect it to be held.
 */
#include "core/update_lifecycle.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/version_order.h"
#include "core/launcher_log.h"
#include "platform/files.h"
#include "platform/native_paths.h"

namespace {

// The files of an earlier launcher, read once when there is no record yet.
constexpr const char* kOldProbation = "probation.json";
constexpr const char* kOldFailures = "failed-versions.json";

bool installedHas(const std::vector<std::string>& installed, const std::string& version) {
  return std::find(installed.begin(), installed.end(), version) != installed.end();
}

// Parsing runs without exceptions: broken JSON gives a discarded value and an unreadable file a
// null one. Neither is an object, so the is_object checks in readOldFiles treat both as holding
// nothing.
nlohmann::json oldFile(const std::string& dataDir, const char* name) {
  Result<std::string> text = readFile(joinPath({dataDir, name}));
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

// What the earlier launcher's files say: its failures (tried once more after a day) and its
// probation under way.
void readOldFiles(const std::string& dataDir, LifecycleRecord& record, std::int64_t now) {
  const nlohmann::json failures = oldFile(dataDir, kOldFailures);
  if (failures.is_object() && failures.contains("failed") && failures["failed"].is_array()) {
    for (const nlohmann::json& entry : failures["failed"]) {
      if (!entry.is_object() || !entry.contains("version") || !entry["version"].is_string()) continue;
      VersionRecord v{.stage = VersionStage::failed, .since = now, .failures = 1};
      if (entry.contains("reason") && entry["reason"].is_string())
        v.reason = entry["reason"].get<std::string>();
      // With now at 1000 the retry opens at 1000 + 86400 = 87400. The failures count of 1 set
      // above makes the next failure the second one, which fail bars for good.
      v.retryAt = now + std::chrono::seconds(UpdateLifecycle::kRetryAfter).count();
      record.versions[entry["version"].get<std::string>()] = v;
    }
  }
  const nlohmann::json probation = oldFile(dataDir, kOldProbation);
  if (probation.is_object() && probation.contains("version") && probation["version"].is_string()) {
    const std::string version = probation["version"].get<std::string>();
    // A version already entered as failed keeps that entry; the old probation must not make it
    // runnable again.
    if (!record.versions.contains(version))
      record.versions[version] = VersionRecord{.stage = VersionStage::probation, .since = now};
  }
}

bool runnable(const VersionRecord& v) {
  return v.stage == VersionStage::proven || v.stage == VersionStage::probation;
}

}  // namespace

std::int64_t recordTime(Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

void UpdateLifecycle::open(const std::string& dataDir, Writer writer) {
  std::lock_guard lock(mu_);
  dataDir_ = dataDir;
  // The default writer captures its own copy of dataDir, so it does not depend on the caller's
  // string staying alive.
  writer_ = writer ? std::move(writer)
                   : Writer([dataDir](const LifecycleRecord& r) { return writeLifecycle(dataDir, r); });
}

void UpdateLifecycle::settle(const std::vector<std::string>& installed, WallTime now,
                             Clock::TimePoint steadyNow) {
  // The lock is held only to copy the folder name and is released while the file is read, so other
  // callers are not blocked by the disk.
  std::unique_lock lock(mu_);
  const std::string dataDir = dataDir_;
  lock.unlock();
  FoundRecord found = readLifecycle(dataDir);
  lock.lock();
  record_ = found.record;
  if (found.found == RecordFound::unreadable) {
    logLine("Update-Protokoll %s: %s, beiseitegelegt als %s.bad", kLifecycleFile, found.problem,
            kLifecycleFile);
  } else if (found.found == RecordFound::setAside) {
    logLine("Update-Protokoll %s fehlt neben %s.bad: keine Version gilt als bew\u00e4hrt", kLifecycleFile,
            kLifecycleFile);
  } else if (found.found == RecordFound::absent) {
    settleAbsent(installed, now);
  }
  // Comes before the loop below, so that no start of waiting is noted for a version that is gone.
  dropRemovedLocked(installed);
  for (const auto& [version, v] : record_.versions) {
    if (v.stage != VersionStage::pending) continue;
    // A wait that began in the future began before the calendar was set back, by an unknown
    // span: it is taken as over, so that no setting of the clock holds a version back for good.
    const std::int64_t waited = recordTime(now) - v.since;
    // Carries the recorded wait over to the steady clock: since 1000 and now 1600 give a start 600
    // seconds before steadyNow. A negative span becomes a start one year back.
    pendingSince_[version] =
        waited < 0 ? steadyNow - std::chrono::hours(24 * 365) : steadyNow - std::chrono::seconds(waited);
  }
  // A record that was read is not written back here; entries dropped above leave the disk with the
  // next write.
  if (found.found != RecordFound::read) {
    Result<void> written = writeLocked(record_);
    if (!written) logLine("Update: %v", written.error());
    // The old files go only once the new record is on disk. If the write fails they stay, and the
    // next start can read them again.
    if (written && found.found == RecordFound::absent) {
      ignoreError(removeFile(joinPath({dataDir_, kOldProbation})));
      ignoreError(removeFile(joinPath({dataDir_, kOldFailures})));
    }
  }
}

void UpdateLifecycle::settleAbsent(const std::vector<std::string>& installed, WallTime now) {
  // The old files must be read first, since the loop skips versions that they name. With 1.2 on
  // the old probation and 1.1 not mentioned, 1.1 becomes proven and 1.2 stays on probation.
  readOldFiles(dataDir_, record_, recordTime(now));
  std::string newest;
  for (const std::string& version : installed) {
    if (!record_.versions.contains(version) && newer(version, newest)) newest = version;
  }
  if (!newest.empty())
    record_.versions[newest] = VersionRecord{.stage = VersionStage::proven, .since = recordTime(now)};
}

void UpdateLifecycle::dropRemovedLocked(const std::vector<std::string>& installed) {
  // Failures outlive their folder because judgeOffer needs them to bar the same version when it is
  // offered again.
  std::erase_if(record_.versions, [&](const auto& entry) {
    return entry.second.stage != VersionStage::failed && !installedHas(installed, entry.first);
  });
}

bool UpdateLifecycle::mayRun(const std::string& version) const {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  // The take-back is checked apart from the stage, so the version stays refused until takenBack is
  // called, even if its entry has been changed meanwhile.
  return it != record_.versions.end() && runnable(it->second) && version != takingBack_;
}

std::string UpdateLifecycle::lastProven(const std::vector<std::string>& installed,
                                        const std::string& ownVersion) const {
  std::lock_guard lock(mu_);
  // Starting from ownVersion means the result is never older than the installation's own version,
  // which needs neither an entry nor a place in installed.
  std::string best = ownVersion;
  for (const auto& [version, v] : record_.versions) {
    if (v.stage == VersionStage::proven && installedHas(installed, version) && newer(version, best))
      best = version;
  }
  return best;
}

std::string UpdateLifecycle::onProbationLocked() const {
  // Must come first: fail has already set this version's stage to failed, so the loop below would
  // not find it.
  if (!takingBack_.empty()) return takingBack_;
  for (const auto& [version, v] : record_.versions)
    if (v.stage == VersionStage::probation) return version;
  return "";
}

std::string UpdateLifecycle::onProbation() const {
  std::lock_guard lock(mu_);
  return onProbationLocked();
}

std::string UpdateLifecycle::pending(const std::vector<std::string>& installed,
                                     const std::string& ownVersion) const {
  std::lock_guard lock(mu_);
  // The floor is the newest version that may run. With own version 1.0, 1.2 proven, and 1.1, 1.3
  // and a failed 1.4 installed, the floor is 1.2 and the answer 1.3: 1.1 is too old and 1.4 does
  // not wait.
  std::string floor = ownVersion;
  for (const auto& [version, v] : record_.versions) {
    if (runnable(v) && newer(version, floor)) floor = version;
  }
  // The version being taken back is no longer runnable, yet it still raises the floor, so nothing
  // older than it is offered for activation meanwhile.
  if (!takingBack_.empty() && newer(takingBack_, floor)) floor = takingBack_;
  std::string best;
  for (const std::string& version : installed) {
    auto it = record_.versions.find(version);
    const bool waits = it == record_.versions.end() || it->second.stage == VersionStage::pending;
    if (waits && newer(version, floor) && newer(version, best)) best = version;
  }
  return best;
}

Clock::TimePoint UpdateLifecycle::pendingSince(const std::string& version) const {
  std::lock_guard lock(mu_);
  auto it = pendingSince_.find(version);
  // A version without a noted start, such as a folder found on disk that setPending never
  // recorded, gives the default time point, not the current time.
  return it == pendingSince_.end() ? Clock::TimePoint{} : it->second;
}

LifecycleRecord UpdateLifecycle::record() const {
  std::lock_guard lock(mu_);
  return record_;
}

ListTrust UpdateLifecycle::listTrust() const {
  std::lock_guard lock(mu_);
  return record_.lists;
}

Result<void> UpdateLifecycle::acceptList(std::int64_t serial, const std::vector<std::string>& revokedKeys) {
  std::lock_guard lock(mu_);
  LifecycleRecord next = record_;
  // The serial only rises and keys are only added: with 7 known, a list with serial 5 leaves 7 in
  // place but can still add its revoked keys.
  next.lists.serial = std::max(next.lists.serial, serial);
  for (const std::string& key : revokedKeys)
    if (std::ranges::find(next.lists.revokedKeys, key) == next.lists.revokedKeys.end())
      next.lists.revokedKeys.push_back(key);
  // A list that brings nothing new costs no write.
  if (next == record_) return {};
  Result<void> written = writeLocked(next);
  record_ = next;
  return written;
}

UpdateLifecycle::OfferVerdict UpdateLifecycle::judgeOffer(const std::string& version, WallTime now) const {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  if (it == record_.versions.end()) return {};
  const VersionRecord& v = it->second;
  if (v.stage != VersionStage::failed) return {Offer::known, 0, ""};
  // The retry opens at exactly retryAt. A retryAt of 0 never opens, so it falls through to barred.
  if (v.retryAt != 0 && recordTime(now) >= v.retryAt) return {Offer::secondTry, 0, ""};
  return {Offer::barred, v.retryAt, v.reason};
}

Result<void> UpdateLifecycle::setPending(const std::string& version, PendingCause cause, WallTime now,
                                         Clock::TimePoint steadyNow) {
  std::lock_guard lock(mu_);
  LifecycleRecord next = record_;
  VersionRecord& v = next.versions[version];
  // A since of 0 does not count as a recorded wait. The same version with the same cause and a
  // real start changes nothing, neither on disk nor in freshPending_.
  if (v.stage == VersionStage::pending && v.since != 0 && v.waitsFor == cause) return {};
  // A version that replaces a waiting one waits from when that one began to.
  std::int64_t since = v.stage == VersionStage::pending && v.since != 0 ? v.since : recordTime(now);
  // Follows since on the steady clock: if another version has waited since 1000 and now is 5000,
  // the new one counts from 1000 and takes over that version's earlier steady start too.
  Clock::TimePoint steadySince = steadyNow;
  for (const auto& [other, o] : record_.versions) {
    if (o.stage != VersionStage::pending || o.since == 0) continue;
    since = std::min(since, o.since);
    if (auto s = pendingSince_.find(other); s != pendingSince_.end())
      steadySince = std::min(steadySince, s->second);
  }
  // The old failures count is read before the assignment replaces the entry; losing it would turn
  // a second failure into a first one and allow yet another try.
  v = VersionRecord{
      .stage = VersionStage::pending, .since = since, .waitsFor = cause, .failures = v.failures};
  Result<void> written = writeLocked(next);
  record_ = next;
  if (!pendingSince_.contains(version)) pendingSince_[version] = steadySince;
  // Tells keepWaiting of a version that its caller's look at the disk may have come too early to
  // see.
  freshPending_ = true;
  return written;
}

Result<void> UpdateLifecycle::activate(const std::string& version, WallTime now) {
  std::lock_guard lock(mu_);
  LifecycleRecord next = record_;
  // Read before the entry is replaced, so that the failures count survives into the new probation
  // while the ready mark and the abnormal ends start afresh.
  const int failures = next.versions[version].failures;
  next.versions[version] =
      VersionRecord{.stage = VersionStage::probation, .since = recordTime(now), .failures = failures};
  // Activating 1.3 drops a pending 1.2 but keeps a pending 1.4. The activated version itself
  // stays, as its stage is already probation.
  std::erase_if(next.versions, [&](const auto& entry) {
    return entry.second.stage == VersionStage::pending && !newer(entry.first, version);
  });
  // Returns before record_ is touched, so mayRun does not see a probation that the disk does not
  // hold.
  if (Result<void> written = writeLocked(next); !written) return written;
  record_ = next;
  freshPending_ = false;
  std::erase_if(pendingSince_, [&](const auto& entry) {
    return !record_.versions.contains(entry.first) ||
           record_.versions.at(entry.first).stage != VersionStage::pending;
  });
  return {};
}

void UpdateLifecycle::markReady(const std::string& version) {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  // Later probes of a version already marked ready stop here, so one probation writes this mark
  // once.
  if (it == record_.versions.end() || it->second.stage != VersionStage::probation || it->second.ready) return;
  LifecycleRecord next = record_;
  next.versions[version].ready = true;
  ignoreError(writeLocked(next));
  record_ = next;
}

int UpdateLifecycle::countAbnormalEnd(const std::string& version) {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  if (it == record_.versions.end() || it->second.stage != VersionStage::probation) return 0;
  LifecycleRecord next = record_;
  // The count is part of the record, so it adds up across launcher restarts until a new probation
  // or a verdict replaces the entry.
  const int ends = ++next.versions[version].abnormalEnds;
  ignoreError(writeLocked(next));
  record_ = next;
  return ends;
}

bool UpdateLifecycle::wasReady(const std::string& version) const {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  return it != record_.versions.end() && it->second.stage == VersionStage::probation && it->second.ready;
}

Result<void> UpdateLifecycle::pass(const std::string& version, WallTime now) {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  if (it == record_.versions.end() || it->second.stage != VersionStage::probation) return {};
  LifecycleRecord next = record_;
  // A fresh entry also clears the failures count: once proven, the version carries no earlier
  // failure along.
  next.versions[version] = VersionRecord{.stage = VersionStage::proven, .since = recordTime(now)};
  Result<void> written = writeLocked(next);
  record_ = next;
  return written;
}

bool UpdateLifecycle::fail(const std::string& version, const std::string& reason, WallTime now,
                           Result<void>& written) {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  // On this path written is left untouched; it holds a result only when fail returns true.
  if (it == record_.versions.end() || it->second.stage != VersionStage::probation) return false;
  LifecycleRecord next = record_;
  VersionRecord& v = next.versions[version];
  const int failures = v.failures + 1;
  const std::int64_t at = recordTime(now);
  // A first failure at 1000 sets retryAt to 87400; a second one makes failures 2 and sets 0, which
  // judgeOffer reads as barred for good.
  v = VersionRecord{.stage = VersionStage::failed,
                    .since = at,
                    .failures = failures,
                    .reason = reason,
                    .retryAt = failures < 2 ? at + std::chrono::seconds(kRetryAfter).count() : 0};
  written = writeLocked(next);
  record_ = next;
  // Set whether or not the write succeeded; from here on onProbation names this version and mayRun
  // refuses it, until takenBack.
  takingBack_ = version;
  return true;
}

void UpdateLifecycle::takenBack(const std::string& version) {
  std::lock_guard lock(mu_);
  // The comparison keeps a call for another version from ending a take-back still under way.
  if (takingBack_ == version) takingBack_.clear();
}

void UpdateLifecycle::forgetRemoved(const std::vector<std::string>& installed) {
  std::lock_guard lock(mu_);
  // This change is made in place, so the copy serves only to tell whether anything was dropped and
  // a write is needed.
  LifecycleRecord before = record_;
  dropRemovedLocked(installed);
  if (!(record_ == before)) ignoreError(writeLocked(record_));
}

bool UpdateLifecycle::claimWaiter() {
  std::lock_guard lock(mu_);
  // Test and set in one step under the lock: of two callers at once, only one gets true and starts
  // the task.
  return !std::exchange(waiting_, true);
}

bool UpdateLifecycle::waiterRuns() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

bool UpdateLifecycle::keepWaiting(const std::string& pendingNow) {
  std::lock_guard lock(mu_);
  // The fresh mark is consumed only when pendingNow is empty. A version recorded just after the
  // caller's look thus earns one more round, and the next empty look ends the claim, after which
  // claimWaiter succeeds again.
  waiting_ = !pendingNow.empty() || std::exchange(freshPending_, false);
  return waiting_;
}

bool UpdateLifecycle::isOnProbation(const std::string& version) const {
  std::lock_guard lock(mu_);
  auto it = record_.versions.find(version);
  return it != record_.versions.end() && it->second.stage == VersionStage::probation &&
         takingBack_ != version;
}

bool UpdateLifecycle::firstAnnouncement(const std::string& version, PendingCause cause) {
  std::lock_guard lock(mu_);
  // The pair is the key, so the same version waiting for a different cause is announced again.
  return announced_.emplace(version, cause).second;
}

// Under the lock on purpose: the record reaches the disk before the change takes effect, and two
// changes never overtake each other on the way.
Result<void> UpdateLifecycle::writeLocked(const LifecycleRecord& next) {
  // Without a writer, as before open, a change holds in memory only and counts as written.
  if (!writer_) return {};
  return writer_(next);
}
