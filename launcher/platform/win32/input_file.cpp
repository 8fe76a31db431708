/*
 * Opens files for reading and reads them at explicit offsets. Both ways of opening go through
 * openShared and differ only in what they let other openers do. The object keeps the handle as an
 * integer and the path for its error messages; size and reads need the handle, so they belong
 * between a successful open and close.
 */
#include "platform/input_file.h"

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "platform/win32/windows_error.h"

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

namespace {

[[nodiscard]] Result<HANDLE> openShared(const std::string& path, DWORD sharing) {
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(windowsError("open " + path, GetLastError()));
  return h;
}

}  // namespace

[[nodiscard]] Result<InputFile> InputFile::open(const std::string& path) {
  Result<HANDLE> h = openShared(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!h) return fail(h.error());
  return InputFile(reinterpret_cast<std::intptr_t>(*h), path);
}

// Without FILE_SHARE_WRITE this open fails while another handle has write access, and opens for
// writing fail until this handle is closed.
[[nodiscard]] Result<InputFile> InputFile::openUnwritable(const std::string& path) {
  Result<HANDLE> h = openShared(path, FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (!h) return fail(h.error());
  return InputFile(reinterpret_cast<std::intptr_t>(*h), path);
}

// -1 is INVALID_HANDLE_VALUE as an integer and marks the closed state, so a second close does
// nothing.
void InputFile::close() {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
  handle_ = -1;
}

[[nodiscard]] Result<std::uint64_t> InputFile::size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(handle_), &size)) return fail(windowsError("stat " + path_, GetLastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

[[nodiscard]] Result<std::size_t> InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    std::uint64_t at = offset + done;
    // An offset that wraps past 64 bits ends the read as the end of the file does.
    if (at < offset) break;
    std::size_t left = n - done;
    // ReadFile counts in a DWORD, so a larger request goes in pieces of at most 1 GiB.
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), buffer + done, chunk, &got, &position)) {
      DWORD err = GetLastError();
      // A synchronous read that starts at or past the end reports the end as an error.
      if (err == ERROR_HANDLE_EOF) break;
      return fail(windowsError("read " + path_, err));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}
