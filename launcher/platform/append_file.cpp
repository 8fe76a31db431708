// The parts of appendFile that are the same on every system; each system closes its own handle.
#include "platform/files.h"

appendFile::appendFile(appendFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

appendFile& appendFile::operator=(appendFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

appendFile::~appendFile() { close(); }

Status appendFile::write(std::string_view bytes) {
  Status error;
  writeCounted(bytes, error);
  return error;
}
