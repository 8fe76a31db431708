#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

// Whether the status of a path can be read: normally, whether anything of that name exists.
bool statReadable(const std::string& path);

// Creates a folder with its missing parents (0755); a folder that exists already is no error.
Status createFolders(const std::string& path);

// Creates or replaces a file (0644), with its missing parent folders, and writes all of bytes.
Status writeFile(const std::string& path, std::string_view bytes);

// Writes to the process's standard error; failures are ignored.
void writeStandardError(std::string_view bytes);

// A file opened for appending: created when missing (0644), every write going to its end, other
// processes free to read and write it meanwhile. Closed when the object goes.
class appendFile {
 public:
  static Result<appendFile> open(const std::string& path);

  appendFile(appendFile&& other) noexcept;
  appendFile& operator=(appendFile&& other) noexcept;
  appendFile(const appendFile&) = delete;
  appendFile& operator=(const appendFile&) = delete;
  ~appendFile();

  // One write call for all of bytes, so that a line lands whole.
  Status write(std::string_view bytes);

 private:
  explicit appendFile(std::intptr_t handle) : handle_(handle) {}
  void close();

  std::intptr_t handle_ = -1;  // a file descriptor or a Windows handle; -1 for none
};
