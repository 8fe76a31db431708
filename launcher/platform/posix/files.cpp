#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/native_paths.h"
#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"

bool statReadable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

[[nodiscard]] Result<void> createFolders(const std::string& path) {
  std::string cleaned = cleanPath(path);
  // Create each prefix in turn; only the last failure tells.
  for (std::size_t i = 1; i <= cleaned.size(); ++i) {
    if (i != cleaned.size() && cleaned[i] != '/') continue;
    std::string prefix = cleaned.substr(0, i);
    if (mkdir(prefix.c_str(), 0755) == 0 || errno == EEXIST) continue;
    if (i == cleaned.size()) return fail(posixError("mkdir " + path, errno));
  }
  struct stat st;
  if (stat(cleaned.c_str(), &st) != 0) return fail(posixError("mkdir " + path, errno));
  if (!S_ISDIR(st.st_mode)) return fail(posixError("mkdir " + path, ENOTDIR));
  return {};
}

namespace {

// Writes all of bytes, retrying short writes and interruptions; counts what went out. The
// error names the file written to.
std::size_t writeCounted(int fd, std::string_view bytes, std::string_view path, Result<void>& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = fail(posixError("write " + std::string(path), errno));
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

[[nodiscard]] Result<void> writeFile(const std::string& path, std::string_view bytes) {
  std::string parent = parentOf(path);
  if (!parent.empty()) ignoreError(createFolders(parent));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(posixError("open " + path, errno));
  Result<void> written = writeAll(fd, bytes, path);
  if (::close(fd) != 0 && written) return fail(posixError("close " + path, errno));
  return written;
}

[[nodiscard]] Result<void> writeAll(int fd, std::string_view bytes, std::string_view path) {
  Result<void> error;
  writeCounted(fd, bytes, path, error);
  return error;
}

void writeStandardError(std::string_view bytes) { ignoreError(writeAll(STDERR_FILENO, bytes, "stderr")); }

[[nodiscard]] Result<AppendFile> AppendFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(posixError("open " + path, errno));
  return AppendFile(fd, path);
}

[[nodiscard]] Result<AppendFile> AppendFile::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(posixError("open " + path, errno));
  return AppendFile(fd, path);
}

[[nodiscard]] Result<void> AppendFile::closeWritingOut() {
  if (handle_ >= 0) ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
  return close();
}

[[nodiscard]] Result<void> AppendFile::close() {
  if (handle_ < 0) return {};
  int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  return rc == 0 ? Result<void>() : fail(posixError("close " + path_, errno));
}

std::size_t AppendFile::writeCounted(std::string_view bytes, Result<void>& error) {
  return ::writeCounted(static_cast<int>(handle_), bytes, path_, error);
}

[[nodiscard]] Result<void> AppendFile::flush() {
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(posixError("fsync " + path_, errno));
  return {};
}

[[nodiscard]] Result<void> flushFolder(const std::string& path) {
  OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0) return fail(posixError("fsync " + path, errno));
  return {};
}

// One call for the whole file system that holds the tree: the kernel writes the tree's thousands
// of files together, where a flush of each would wait for the disk thousands of times.
[[nodiscard]] Result<void> flushTree(const std::string& path) {
  OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::syncfs(folder.get()) != 0) return fail(posixError("syncfs " + path, errno));
  return {};
}

[[nodiscard]] Result<std::int64_t> AppendFile::size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) return fail(posixError("stat " + path_, errno));
  return static_cast<std::int64_t>(st.st_size);
}

[[nodiscard]] Result<std::string> readFile(const std::string& path) {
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

[[nodiscard]] Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(posixError("remove " + path, errno));
  return {};
}

[[nodiscard]] Result<void> renameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(posixError("rename " + from + " " + to, errno));
  return {};
}

// The old backup goes first: ext4 writes a file out at once when it is renamed over another, which
// would make every rotation of a log wait for the disk. No other program can keep a rename within
// one folder from happening here, so the backup is not lost to a failed rename.
[[nodiscard]] Result<void> replaceBackup(const std::string& from, const std::string& backup) {
  if (Result<void> removed = removeFile(backup); !removed) return removed;
  return renameReplacing(from, backup);
}

namespace {

// The names in the folder open as fd, read through a descriptor of its own.
std::vector<std::string> namesIn(int fd) {
  std::vector<std::string> names;
  const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes name from the folder open as parent, shown as path. Every step names its object
// relative to a folder that is open, and a folder is opened only when it is one and not a link:
// a link swapped in for a folder during the removal goes itself, never what it points to.
[[nodiscard]] Result<void> removeAt(int parent, const std::string& name, const std::string& path) {
  OwnedFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno == ENOENT) return {};
    // Not a folder (a file, or a link of any kind): it goes as it is.
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
      return fail(posixError("remove " + path, errno));
    return {};
  }
  Result<void> first;
  for (const std::string& entry : namesIn(folder.get()))
    keepFirstFailure(first, removeAt(folder.get(), entry, path + "/" + entry));
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    keepFirstFailure(first, fail(posixError("remove " + path, errno)));
  return first;
}

}  // namespace

[[nodiscard]] Result<void> removeTree(const std::string& path) {
  const std::string cleaned = cleanPath(path);
  const std::size_t cut = cleaned.find_last_of('/');
  const std::string parentPath = cut == std::string::npos ? "." : cut == 0 ? "/" : cleaned.substr(0, cut);
  const std::string name = cut == std::string::npos ? cleaned : cleaned.substr(cut + 1);
  OwnedFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0)
    return errno == ENOENT || errno == ENOTDIR ? Result<void>() : fail(posixError("remove " + path, errno));
  return removeAt(parent.get(), name, path);
}
