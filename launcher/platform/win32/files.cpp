#include "platform/files.h"

#include <algorithm>

#include "base/paths.h"
#include "platform/native_paths.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "platform/win32/windows_error.h"

bool statReadable(const std::string& path) {
  return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

[[nodiscard]] Result<void> createFolders(const std::string& path) {
  std::string cleaned = cleanPath(path);
  // Create each prefix behind the volume name in turn; only the last failure tells.
  for (std::size_t i = windowsPaths::volumeLength(cleaned) + 1; i <= cleaned.size(); ++i) {
    if (i != cleaned.size() && cleaned[i] != '\\') continue;
    std::wstring prefix = widePath(cleaned.substr(0, i));
    if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && i == cleaned.size()) return fail(windowsError("mkdir " + path, err));
  }
  DWORD attrs = GetFileAttributesW(widePath(cleaned).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return fail(windowsError("mkdir " + path, GetLastError()));
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(windowsError("mkdir " + path, ERROR_DIRECTORY));
  return {};
}

namespace {

// Writes all of bytes; counts what went out. The error names the file written to.
std::size_t writeCounted(HANDLE h, std::string_view bytes, std::string_view path, Result<void>& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t left = bytes.size() - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr);
    done += written;
    if (!ok) {
      error = fail(windowsError("write " + std::string(path), GetLastError()));
      break;
    }
  }
  return done;
}

[[nodiscard]] Result<void> writeAll(HANDLE h, std::string_view bytes, std::string_view path) {
  Result<void> error;
  writeCounted(h, bytes, path, error);
  return error;
}

std::string parentOf(const std::string& path) {
  std::size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

}  // namespace

[[nodiscard]] Result<void> writeFile(const std::string& path, std::string_view bytes) {
  std::string parent = parentOf(path);
  if (!parent.empty()) ignoreError(createFolders(parent));
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(windowsError("open " + path, GetLastError()));
  Result<void> written = writeAll(h, bytes, path);
  CloseHandle(h);
  return written;
}

void writeStandardError(std::string_view bytes) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  // A program started from the desktop has no standard error: the bytes are lost.
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ignoreError(writeAll(h, bytes, "stderr"));
}

[[nodiscard]] Result<AppendFile> AppendFile::open(const std::string& path) {
  HANDLE h = CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(windowsError("open " + path, GetLastError()));
  return AppendFile(reinterpret_cast<std::intptr_t>(h), path);
}

[[nodiscard]] Result<AppendFile> AppendFile::create(const std::string& path) {
  HANDLE h = CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(windowsError("open " + path, GetLastError()));
  return AppendFile(reinterpret_cast<std::intptr_t>(h), path);
}

[[nodiscard]] Result<void> AppendFile::closeWritingOut() { return close(); }

[[nodiscard]] Result<void> AppendFile::close() {
  if (handle_ == -1) return {};
  BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  return ok ? Result<void>() : fail(windowsError("close " + path_, GetLastError()));
}

std::size_t AppendFile::writeCounted(std::string_view bytes, Result<void>& error) {
  return ::writeCounted(reinterpret_cast<HANDLE>(handle_), bytes, path_, error);
}

[[nodiscard]] Result<void> AppendFile::flush() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)))
    return fail(windowsError("flush " + path_, GetLastError()));
  return {};
}

// A folder is flushed through a handle opened for writing, which only a folder handle of backup
// semantics allows. A file system that cannot flush a folder (FAT, some network shares) says so
// with ERROR_INVALID_FUNCTION; its folders then reach the disk with their files or not at all,
// and there is nothing more to do.
[[nodiscard]] Result<void> flushFolder(const std::string& path) {
  OwnedHandle folder(CreateFileW(widePath(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return fail(windowsError("flush " + path, GetLastError()));
  if (FlushFileBuffers(folder.get())) return {};
  DWORD err = GetLastError();
  return err == ERROR_INVALID_FUNCTION ? Result<void>() : fail(windowsError("flush " + path, err));
}

namespace {

[[nodiscard]] Result<void> flushFile(const std::string& path) {
  OwnedHandle file(CreateFileW(widePath(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || !FlushFileBuffers(file.get())) return fail(windowsError("flush " + path, GetLastError()));
  return {};
}

}  // namespace

// Windows flushes one file or folder at a time: a whole volume only for an administrator.
[[nodiscard]] Result<void> flushTree(const std::string& path) {
  for (const FolderEntry& entry : listFolder(path)) {
    const std::string inner = joinPath({path, entry.name});
    Result<void> flushed = entry.isFolder ? flushTree(inner) : flushFile(inner);
    if (!flushed) return flushed;
  }
  return flushFolder(path);
}

[[nodiscard]] Result<std::int64_t> AppendFile::size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size))
    return fail(windowsError("stat " + path_, GetLastError()));
  return static_cast<std::int64_t>(size.QuadPart);
}

[[nodiscard]] Result<std::string> readFile(const std::string& path) {
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(windowsError("open " + path, GetLastError()));
  std::string content;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      DWORD err = GetLastError();
      CloseHandle(h);
      return fail(windowsError("read " + path, err));
    }
    if (n == 0) break;
    content.append(buf, n);
  }
  CloseHandle(h);
  return content;
}

std::vector<FolderEntry> listFolder(const std::string& path) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(widePath(joinPath({path, "*"})).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    std::string name = narrow(data.cFileName);
    if (name == "." || name == "..") continue;
    // A link or junction to a folder is not a folder of its own.
    bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                    (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    entries.push_back({name, isFolder});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

[[nodiscard]] Result<void> removeFile(const std::string& path) {
  if (!DeleteFileW(widePath(path).c_str())) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      return fail(windowsError("remove " + path, err));
  }
  return {};
}

[[nodiscard]] Result<void> renameReplacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return fail(windowsError("rename " + from + " " + to, GetLastError()));
  return {};
}

// One move that replaces the backup: a program holding either file keeps both as they were.
[[nodiscard]] Result<void> replaceBackup(const std::string& from, const std::string& backup) {
  return renameReplacing(from, backup);
}

namespace {

// Deletes a file, or a link or junction itself, opened anew so that whatever stands at the
// path now is never followed; a read-only one loses that attribute first.
[[nodiscard]] Result<void> removeLink(const std::string& path, DWORD attributes) {
  OwnedHandle held(CreateFileW(widePath(path).c_str(), DELETE | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  DWORD err = GetLastError();
  if (held) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(held.get(), FileDispositionInfo, &disposition, sizeof disposition))
      return {};
    err = GetLastError();
    if (err == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
      if (SetFileInformationByHandle(held.get(), FileBasicInfo, &basic, sizeof basic) &&
          SetFileInformationByHandle(held.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return {};
      err = GetLastError();
    }
  }
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
  return fail(windowsError("remove " + path, err));
}

}  // namespace

namespace {

// The names in the folder that handle holds, read through that handle.
std::vector<std::string> namesInHeld(HANDLE folder) {
  std::vector<std::string> names;
  alignas(8) std::byte buffer[64 * 1024];
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
       GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer); kind = FileFullDirectoryInfo) {
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
      const std::string name = narrow(std::wstring(entry->FileName, entry->FileNameLength / sizeof(WCHAR)));
      if (name != "." && name != "..") names.push_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return names;
}

}  // namespace

[[nodiscard]] Result<void> removeTree(const std::string& path) {
  // The object itself, never what a link or junction points to.
  OwnedHandle held(CreateFileW(widePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return fail(windowsError("remove " + path, err));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(held.get(), &info))
    return fail(windowsError("remove " + path, GetLastError()));
  // A file, or a junction or folder link, goes as it is, without what a link points to.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    held.reset();
    return removeLink(path, info.dwFileAttributes);
  }
  // Held without delete sharing while its content goes by path: nobody can move the folder away
  // and put a link in its place meanwhile.
  Result<void> first;
  for (const std::string& name : namesInHeld(held.get()))
    keepFirstFailure(first, removeTree(joinPath({path, name})));
  held.reset();
  if (!RemoveDirectoryW(widePath(path).c_str())) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      keepFirstFailure(first, fail(windowsError("remove " + path, err)));
  }
  return first;
}
