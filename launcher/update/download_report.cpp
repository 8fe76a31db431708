#include "update/download_report.h"

#include <chrono>

#include "base/text_format.h"
#include "core/launcher_log.h"

namespace {

constexpr std::int64_t kMegabyte = 1'000'000;
// The status entry changes when the share grows by this many points, or the megabytes by this many.
constexpr std::int64_t kStatusStep = 5;

}  // namespace

// One download's report, shared by the events.
struct DownloadReport::State {
  LauncherState& state;
  std::string version;
  std::int64_t total = -1;
  std::int64_t firstFrom = -1;  // where the try that the end line counts from started
  std::int64_t reached = -1;    // the bytes stored when the last event came
  std::int64_t shown = -1;      // the last share or megabytes shown
  Clock::TimePoint began{};

  void started(std::int64_t from, std::int64_t length) {
    total = length;
    const std::string size = length >= 0 ? megabytesText(length) : "unbekannter Gr\u00f6\u00dfe";
    if (from == 0)
      logLine("Update %s: Download von %s", version, size);
    else
      logLine("Update %s: Download ab %s fortgesetzt (von %s)", version, megabytesText(from), size);
    // A try that starts below what was stored threw those bytes away: the status entry shows the
    // new start at once, and the end line counts the bytes and the time from that try, so that
    // its rate is the one of the bytes kept.
    const bool startsOver = from < reached;
    if (startsOver) shown = -1;
    if (firstFrom < 0 || startsOver) {
      firstFrom = from;
      began = state.clock->now();
    }
    progress(from);
  }

  void progress(std::int64_t stored) {
    reached = stored;
    const bool share = total > 0;
    const std::int64_t now = share ? stored * 100 / total : stored / kMegabyte;
    if (shown >= 0 && now < shown + kStatusStep) return;
    shown = now - now % kStatusStep;
    setStatus(state,
              formatText(state.texts.at(share ? Message::updload : Message::updloadmb), version, shown));
  }

  void finished(std::int64_t stored) {
    const std::int64_t fetched = stored - std::max<std::int64_t>(firstFrom, 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(state.clock->now() - began);
    const std::int64_t perSecond = took.count() > 0 ? fetched * 1000 / took.count() : fetched;
    logLine("Update %s: %s geladen in %v (%s/s)", version, megabytesText(fetched), took,
            megabytesText(perSecond));
  }
};

std::string roundSizeText(std::int64_t bytes) {
  // Kilobytes are rounded up, so that a few bytes never show as none; what that makes a
  // thousand of is a megabyte.
  const std::int64_t kilobytes = (bytes + 999) / 1000;
  if (kilobytes < 1000) return std::to_string(kilobytes) + " KB";
  return std::to_string((bytes + kMegabyte / 2) / kMegabyte) + " MB";
}

std::string countText(std::int64_t n) {
  std::string digits = std::to_string(n);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ".");
  return digits;
}

std::string megabytesText(std::int64_t bytes) {
  const std::int64_t tenths = (bytes + kMegabyte / 20) / (kMegabyte / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

DownloadReport::DownloadReport(LauncherState& state, const std::string& version)
    : state_(std::make_shared<State>(State{state, version})) {}

DownloadEvents DownloadReport::events() const {
  return {
      .started = [report = state_](std::int64_t from, std::int64_t total) { report->started(from, total); },
      .progress = [report = state_](std::int64_t stored) { report->progress(stored); },
      .finished = [report = state_](std::int64_t stored) { report->finished(stored); },
  };
}

bool DownloadReport::shown() const { return state_->shown >= 0; }
