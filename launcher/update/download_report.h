#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/launcher_state.h"
#include "update/fetch_app.h"

// A length in bytes as the log and the status entry give it: megabytes of 1,000,000 bytes with
// one decimal ("150.3 MB").
std::string megabytesText(std::int64_t bytes);

// A length in whole kilobytes (of 1,000 bytes, rounded up) below a megabyte, whole megabytes (of
// 1,000,000 bytes, rounded) from there ("48 KB", "151 MB"), and a count with its thousands marked
// ("3.002"), as the log tells what an update fetched.
std::string roundSizeText(std::int64_t bytes);
std::string countText(std::int64_t n);

// What a user sees of a version's download: the status entry shows "Update <v> wird geladen:
// <n> %" (the user's language) each time that grows by 5 points, or, when the archive's length
// is not known, the megabytes each time they grow by 5. The log gets a line when a try starts,
// with the length ("Update 1.4.2: Download von 150.3 MB", "... ab 75.1 MB fortgesetzt (von
// 150.3 MB)"), and one at the end with the bytes fetched, the time taken and the average rate
// ("Update 1.4.2: 150.3 MB geladen in 12.5s (12.0 MB/s)"). A try that starts below what the one
// before stored (the server sent the whole file, or another one) starts the share shown anew,
// and the end line's bytes and time from it: those thrown away count in neither.
class DownloadReport {
 public:
  DownloadReport(LauncherState& state, const std::string& version);
  // The events that report; they share this report's state and may outlive it.
  DownloadEvents events() const;
  // Whether the status entry has shown the download: its failure is then shown there too.
  bool shown() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
