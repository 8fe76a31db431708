#include "platform/files.h"

#include "base/paths.h"
#include "platform/native_paths.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "platform/win32/windows_error.h"

bool statReadable(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status createFolders(const std::string& path) {
  std::string cleaned = cleanPath(path);
  // Create each prefix behind the volume name in turn; only the last failure tells.
  for (std::size_t i = windowsPaths::volumeLength(cleaned) + 1; i <= cleaned.size(); ++i) {
    if (i != cleaned.size() && cleaned[i] != '\\') continue;
    std::wstring prefix = widen(cleaned.substr(0, i));
    if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && i == cleaned.size()) return windowsError("mkdir " + path, err);
  }
  DWORD attrs = GetFileAttributesW(widen(cleaned).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return windowsError("mkdir " + path, GetLastError());
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) return windowsError("mkdir " + path, ERROR_DIRECTORY);
  return std::nullopt;
}

namespace {

Status writeAll(HANDLE h, std::string_view bytes, const std::string& context) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return windowsError(context, GetLastError());
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

std::string parentOf(const std::string& path) {
  std::size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

}  // namespace

Status writeFile(const std::string& path, std::string_view bytes) {
  std::string parent = parentOf(path);
  if (!parent.empty()) createFolders(parent);
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return windowsError("open " + path, GetLastError());
  Status written = writeAll(h, bytes, "write " + path);
  CloseHandle(h);
  return written;
}

void writeStandardError(std::string_view bytes) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  // A program started from the desktop has no standard error: the bytes are lost.
  if (h != nullptr && h != INVALID_HANDLE_VALUE) writeAll(h, bytes, "write stderr");
}

Result<appendFile> appendFile::open(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(windowsError("open " + path, GetLastError()));
  return appendFile(reinterpret_cast<std::intptr_t>(h));
}

void appendFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

Status appendFile::write(std::string_view bytes) {
  return writeAll(reinterpret_cast<HANDLE>(handle_), bytes, "write");
}
