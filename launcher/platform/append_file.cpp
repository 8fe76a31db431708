// The parts of AppendFile that are the same on every system; each system closes its own handle.
#include "platform/files.h"

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // Without this the destructors of both objects would close the same handle.
  other.handle_ = -1;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must be closed before handle_ is overwritten, or its handle would leak.
    ignoreError(close());
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

AppendFile::~AppendFile() { ignoreError(close()); }

[[nodiscard]] Result<void> AppendFile::write(std::string_view bytes) {
  Result<void> error;
  writeCounted(bytes, error);
  return error;
}

Result<void> writeFileFlushed(const std::string& path, std::string_view bytes) {
  Result<AppendFile> file = AppendFile::create(path);
  if (!file) return fail(file.error());
  if (Result<void> written = file->write(bytes); !written) return written;
  if (Result<void> flushed = file->flush(); !flushed) return flushed;
  // Closing here passes its error on, which the destructor would drop; after the early returns the
  // destructor closes the file.
  return file->close();
}
