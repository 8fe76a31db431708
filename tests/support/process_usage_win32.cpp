#include "platform/win32/windows_api.h"
// After windows.h, which they build on.
#include <psapi.h>
#include <tlhelp32.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win32/handle.h"
#include "support/process_usage.h"

namespace fs = std::filesystem;

namespace {

std::chrono::milliseconds milliseconds(const FILETIME& t) {
  ULARGE_INTEGER hundredNs;
  hundredNs.LowPart = t.dwLowDateTime;
  hundredNs.HighPart = t.dwHighDateTime;
  return std::chrono::milliseconds(hundredNs.QuadPart / 10'000);
}

int threadsOf(DWORD pid) {
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == pid) ++n;
  return n;
}

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Under Wine a process is a Linux process named by its Windows program's path; its folder in
// /proc, which Wine shows on drive Z:.
std::optional<fs::path> linuxProcessFolder(HANDLE process) {
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  if (!QueryFullProcessImageNameW(process, 0, image.data(), &size)) return std::nullopt;
  image.resize(size);
  std::error_code ec;
  for (fs::directory_iterator it(L"Z:\\proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::wstring pid = it->path().filename().wstring();
    if (pid.empty() || pid.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    std::ifstream command(it->path() / "cmdline", std::ios::binary);
    std::string program;
    std::getline(command, program, '\0');
    if (lower(fs::u8path(program).wstring()) == lower(image)) return it->path();
  }
  return std::nullopt;
}

}  // namespace

ProcessUsage usageOf(long pid) {
  ProcessUsage usage;
  OwnedHandle process(
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid)));
  if (!process) return usage;
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
    usage.cpuTime = milliseconds(kernel) + milliseconds(user);
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process.get(), &memory, sizeof memory)) {
    usage.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
    usage.peakResidentBytes = static_cast<std::int64_t>(memory.PeakWorkingSetSize);
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(process.get(), &handles)) usage.handles = static_cast<int>(handles);
  usage.threads = threadsOf(static_cast<DWORD>(pid));
  if (underWine()) {
    // Wine gives another process's times as a small part of what it used, and no count of its
    // handles; its Linux side has both, its clock ticking 100 times a second on x86-64.
    if (std::optional<fs::path> proc = linuxProcessFolder(process.get())) readProcFolder(*proc, 100, usage);
  }
  return usage;
}

std::optional<fs::path> linuxProcFolder(long pid) {
  OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process || !underWine()) return std::nullopt;
  return linuxProcessFolder(process.get());
}
