// The parts of inputFile that are the same on every system; each system closes its own handle.
#include "platform/input_file.h"

#include <utility>

inputFile::inputFile(inputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

inputFile& inputFile::operator=(inputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

inputFile::~inputFile() { close(); }
