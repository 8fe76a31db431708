#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Writes all of bytes, retrying short writes and interruptions; counts what went out. The
// error names the file written to.
std::size_t writeCounted(int fd, std::string_view bytes, std::string_view path, Status& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = posixError("write " + std::string(path), errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status writeAll(int fd, std::string_view bytes, std::string_view path) {
  Status error;
  writeCounted(fd, bytes, path, error);
  return error;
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
  Status written = writeAll(fd, bytes, path);
  if (::close(fd) != 0 && !written) return posixError("close " + path, errno);
  return written;
}

void writeStandardError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes, "stderr"); }

Result<AppendFile> AppendFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(posixError("open " + path, errno));
  return AppendFile(fd, path);
}

Result<AppendFile> AppendFile::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(posixError("open " + path, errno));
  return AppendFile(fd, path);
}

Status AppendFile::close() {
  if (handle_ < 0) return std::nullopt;
  int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  return rc == 0 ? Status() : posixError("close " + path_, errno);
}

std::size_t AppendFile::writeCounted(std::string_view bytes, Status& error) {
  return ::writeCounted(static_cast<int>(handle_), bytes, path_, error);
}

Result<std::int64_t> AppendFile::size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) return fail(posixError("stat " + path_, errno));
  return static_cast<std::int64_t>(st.st_size);
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(posixError("open " + path, errno));
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(posixError("read " + path, err));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::vector<FolderEntry> listFolder(const std::string& path) {
  std::vector<FolderEntry> entries;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return entries;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isFolder = lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, isFolder});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return posixError("remove " + path, errno);
  return std::nullopt;
}

Status renameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return posixError("rename " + from + " " + to, errno);
  return std::nullopt;
}

Status removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status() : posixError("remove " + path, errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return posixError("remove " + path, errno);
    return std::nullopt;
  }
  Status first;
  for (const FolderEntry& entry : listFolder(path)) {
    Status removed = removeTree(joinPath({path, entry.name}));
    if (removed && !first) first = removed;
  }
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT && !first) first = posixError("remove " + path, errno);
  return first;
}
