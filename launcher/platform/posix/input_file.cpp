/*
 * Opens a file for reading and reads it by absolute offset. readAt uses pread, which leaves the
 * descriptor's file position alone, so calls do not depend on one another's order.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_error.h"

[[nodiscard]] Result<InputFile> InputFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(posixError("open " + path, errno));
  return InputFile(fd, path);
}

[[nodiscard]] Result<InputFile> InputFile::openUnwritable(const std::string& path) { return open(path); }

void InputFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // Marks the file as closed, so a second close does nothing and cannot hit a descriptor number
  // reused since.
  handle_ = -1;
}

[[nodiscard]] Result<std::uint64_t> InputFile::size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) return fail(posixError("stat " + path_, errno));
  return static_cast<std::uint64_t>(st.st_size);
}

[[nodiscard]] Result<std::size_t> InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    // pread takes a signed offset: nothing lies beyond its range.
    std::uint64_t at = offset + done;
    // at < offset catches a sum that wrapped past 64 bits.
    if (at < offset || at > static_cast<std::uint64_t>(INT64_MAX)) break;
    ssize_t got = ::pread(static_cast<int>(handle_), buffer + done, n - done, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(posixError("read " + path_, errno));
    // End of file is no error: the caller sees it as a count below n.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}
