#include "core/log_writer.h"

#include "base/text_format.h"

LogWriter::LogWriter(std::string path, std::int64_t limit) : path_(std::move(path)), limit_(limit) {}

std::string backupName(std::string_view path) {
  if (path.ends_with(".log")) path.remove_suffix(4);
  return std::string(path) + ".1.log";
}

bool LogWriter::open() {
  Result<AppendFile> file = AppendFile::open(path_);
  if (!file) return false;
  // A size that cannot be read counts as an empty file: the next rotation then comes late, and
  // nothing is lost.
  Result<std::int64_t> size = file->size();
  n_ = size ? *size : 0;
  f_.emplace(std::move(*file));
  return true;
}

void LogWriter::rotate() {
  ignoreError(f_->close());
  f_.reset();
  const std::string backup = backupName(path_);
  Result<void> moved = replaceBackup(path_, backup);
  // A failed move leaves the log and the backup in place; the log is reopened past the limit,
  // so the next write tries again, until the file holds twice the limit.
  if (moved || n_ < 2 * limit_) {
    open();
    return;
  }
  Result<AppendFile> emptied = AppendFile::create(path_);
  if (!emptied) return;
  f_.emplace(std::move(*emptied));
  const std::string notice = formatText(
      "--- Protokoll geleert: über %d Byte, und es ließ sich nicht nach %s "
      "verschieben: %v ---\n",
      2 * limit_, backup, moved.error());
  Result<void> error;
  n_ = static_cast<std::int64_t>(f_->writeCounted(notice, error));
}

std::pair<std::int64_t, Result<void>> LogWriter::write(std::string_view p) {
  std::lock_guard lock(mu_);
  const auto all = static_cast<std::int64_t>(p.size());
  if (!f_) return {all, {}};
  if (n_ > limit_) {
    rotate();
    if (!f_) return {all, {}};
  }
  Result<void> error;
  auto written = static_cast<std::int64_t>(f_->writeCounted(p, error));
  n_ += written;
  return {written, error};
}

[[nodiscard]] Result<void> LogWriter::close() {
  std::lock_guard lock(mu_);
  if (!f_) return {};
  Result<void> closed = f_->close();
  f_.reset();
  return closed;
}
