#include "core/log_writer.h"

LogWriter::LogWriter(std::string path, std::int64_t limit) : path(std::move(path)), limit(limit) {}

std::string backupName(std::string_view path) {
  if (path.ends_with(".log")) path.remove_suffix(4);
  return std::string(path) + ".1.log";
}

void LogWriter::open() {
  Result<AppendFile> file = AppendFile::open(path);
  if (!file) return;
  // A size that cannot be read counts as an empty file: the next rotation then comes late, and
  // nothing is lost.
  Result<std::int64_t> size = file->size();
  n = size ? *size : 0;
  f.emplace(std::move(*file));
}

std::pair<std::int64_t, Result<void>> LogWriter::write(std::string_view p) {
  std::lock_guard lock(mu);
  const auto all = static_cast<std::int64_t>(p.size());
  if (!f) return {all, {}};
  if (n > limit) {
    ignoreError(f->close());
    f.reset();
    // The old backup goes first: ext4 writes a file out at once when it is renamed over
    // another, which would make every rotation wait for the disk. A failed rename leaves the
    // file in place; it is reopened past the limit, so the next write tries again.
    ignoreError(removeFile(backupName(path)));
    ignoreError(renameReplacing(path, backupName(path)));
    open();
    if (!f) return {all, {}};
  }
  Result<void> error;
  auto written = static_cast<std::int64_t>(f->writeCounted(p, error));
  n += written;
  return {written, error};
}

[[nodiscard]] Result<void> LogWriter::close() {
  std::lock_guard lock(mu);
  if (!f) return {};
  Result<void> closed = f->close();
  f.reset();
  return closed;
}
