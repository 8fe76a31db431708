/*
 * Creates the file exclusively, then writes, syncs and closes it, keeping the first error met.
 * After any such error the path is unlinked, so a partly written file is not left to be taken for
 * a whole one.
 */
#include "owner_only_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_error.h"

namespace {

[[nodiscard]] Result<void> writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal came before any byte was taken, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(posixError("write " + path, errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

[[nodiscard]] Result<void> createOwnerOnlyFile(const std::string& path, std::string_view bytes) {
  // O_EXCL also refuses a link of that name, dangling or not.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(posixError("create " + path, errno));
  Result<void> written = writeAll(fd, bytes, path);
  // The call stands before the test of written, so sync and close run even after a failed write,
  // without replacing its error.
  if (::fsync(fd) != 0 && written) written = fail(posixError("write " + path, errno));
  if (::close(fd) != 0 && written) written = fail(posixError("close " + path, errno));
  if (!written) ::unlink(path.c_str());
  return written;
}
