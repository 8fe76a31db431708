#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_paths.h"
#include "platform/posix/posix_error.h"

bool statReadable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

Status createFolders(const std::string& path) {
  std::string cleaned = cleanPath(path);
  // Create each prefix in turn; only the last failure tells.
  for (std::size_t i = 1; i <= cleaned.size(); ++i) {
    if (i != cleaned.size() && cleaned[i] != '/') continue;
    std::string prefix = cleaned.substr(0, i);
    if (mkdir(prefix.c_str(), 0755) == 0 || errno == EEXIST) continue;
    if (i == cleaned.size()) return posixError("mkdir " + path, errno);
  }
  struct stat st;
  if (stat(cleaned.c_str(), &st) != 0) return posixError("mkdir " + path, errno);
  if (!S_ISDIR(st.st_mode)) return posixError("mkdir " + path, ENOTDIR);
  return std::nullopt;
}

namespace {

// Writes all of bytes, retrying short writes and interruptions.
Status writeAll(int fd, std::string_view bytes, const std::string& context) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError(context, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

Status writeFile(const std::string& path, std::string_view bytes) {
  std::string parent = parentOf(path);
  if (!parent.empty()) createFolders(parent);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return posixError("open " + path, errno);
  Status written = writeAll(fd, bytes, "write " + path);
  if (::close(fd) != 0 && !written) return posixError("close " + path, errno);
  return written;
}

void writeStandardError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes, "write stderr"); }

Result<appendFile> appendFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(posixError("open " + path, errno));
  return appendFile(fd);
}

void appendFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Status appendFile::write(std::string_view bytes) {
  return writeAll(static_cast<int>(handle_), bytes, "write");
}
