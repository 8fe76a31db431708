#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

// A file opened for reading at any offset, other processes free to read, write, rename or delete it
// meanwhile. Closed when the object goes.
class InputFile {
 public:
  [[nodiscard]] static Result<InputFile> open(const std::string& path);
  // Like open, but on Windows no other program may write the file, or open it for writing, while
  // it is open (and it fails while one has it open for writing), so that what is read from it
  // once verified stays what was verified. Linux has no such lock: there what was verified is
  // read through this same handle, whatever is renamed into its path meanwhile.
  [[nodiscard]] static Result<InputFile> openUnwritable(const std::string& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The file's size now.
  [[nodiscard]] Result<std::uint64_t> size() const;
  // Up to n bytes from offset; fewer only where the file ends.
  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t n) const;

 private:
  InputFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void close();

  std::intptr_t handle_ = -1;  // a file descriptor or a Windows handle; -1 for none
  std::string path_;           // for error texts
};
