#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/files.h"

// The sink of a log (the agent's output, the launcher's own lines): appends bytes exactly as they
// come, unbuffered, and keeps the file near a size limit. Once the file has grown past the limit,
// the next write first moves it to its one backup (replacing the older backup) and starts a fresh
// file. The check comes before the write, so a write that carries the file past the limit is
// written whole. A move that keeps failing (another program holds the file without letting it be
// moved) is tried at every write; once the file has reached twice its limit it is emptied
// instead, with a line that says so, so that it never grows without end.
class LogWriter {
 public:
  explicit LogWriter(std::string path, std::int64_t limit);

  // Opens the file for appending, created when missing; false when it cannot be. On failure
  // nothing changes, and every later write drops its bytes. Called before the writer is shared.
  bool open();

  // Gives how many bytes were taken, and the error of a write that failed part-way. Dropped
  // bytes count as taken.
  std::pair<std::int64_t, Result<void>> write(std::string_view p);

  // The writer's last operation; gives the result of closing the file.
  [[nodiscard]] Result<void> close();

 private:
  // Held across the file's writes and its rotation: a write, the move aside and the close each
  // see the file whole, whichever task comes.
  // Moves the file aside, or empties it when that failed at twice the limit; then reopens it.
  void rotate();

  std::mutex mu_;
  const std::string path_;
  std::optional<AppendFile> f_;
  std::int64_t n_ = 0;  // the file's size at open plus the bytes written since
  const std::int64_t limit_;
};

// "agent.log" has the backup "agent.1.log"; a name that does not end in ".log" (letter case
// counts) gets ".1.log" appended.
std::string backupName(std::string_view path);
