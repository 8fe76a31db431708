// The parts of AppendFile that are the same on every system; each system closes its own handle.
#include "platform/files.h"

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

Status AppendFile::write(std::string_view bytes) {
  Status error;
  writeCounted(bytes, error);
  return error;
}
