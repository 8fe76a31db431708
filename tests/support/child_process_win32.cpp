/*
 * Starts a program with CreateProcessW and holds its process handle until the ChildProcess goes,
 * beside helpers that open other processes by pid for a single action. The handle is what wait,
 * kill and endSession work on; while it is open, the exit code stays readable and the pid is not
 * given to another process. Paths fixed at build time are Linux paths and pass through fromBuild
 * before use. The environment is read at each start, so changes made with setProcessEnv must come
 * first.
 */
#include "platform/win32/windows_api.h"

#include <tlhelp32.h>

#include <cwctype>
#include <stdexcept>

#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/opener_record.h"

struct ChildProcess::Impl {
  PROCESS_INFORMATION info{};
  // Set by wait once the process has ended; while it is empty, the destructor kills the process
  // and waits for it.
  std::optional<int> exitCode;
};

namespace {

std::wstring wide(const std::string& s) {
  // The first call only counts the UTF-16 units and the second fills them in. The length is passed
  // explicitly, so n includes no terminator, and an empty string gives n = 0 and an empty result.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::wstring upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// The test's environment with the changes applied, names compared without regard to case.
std::wstring environmentBlock(const ChildOptions& options) {
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // upper name -> name, value
  wchar_t* block = GetEnvironmentStringsW();
  for (wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
    std::wstring entry(e);
    // The search starts at 1 because Windows keeps entries whose name begins with '=':
    // "=C:=C:\dir" gives the name "=C:" and the value "C:\dir".
    std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    std::wstring name = entry.substr(0, eq);
    vars[upper(name)] = {name, entry.substr(eq + 1)};
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : options.environment) {
    std::wstring wname = wide(name);
    if (value) {
      // Replaces the spelling of the name too: a change to PATH takes the place of an inherited
      // Path, so the block does not hold both.
      vars[upper(wname)] = {wname, wide(*value)};
    } else {
      vars.erase(upper(wname));
    }
  }
  std::wstring out;
  for (const auto& [key, entry] : vars) out += entry.first + L"=" + entry.second + L'\0';
  // Each entry ends with a null; this further one ends the whole block.
  out += L'\0';
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) : impl_(std::make_unique<Impl>()) {
  std::wstring program = options.program.wstring();
  // The quotes keep a path with spaces together as the program's first argument. CreateProcessW
  // may write into the command line, so it needs a buffer of its own that can be changed.
  std::wstring commandLine = L"\"" + program + L"\"";
  std::wstring env = environmentBlock(options);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  HANDLE errFile = INVALID_HANDLE_VALUE;
  if (!options.standardError.empty()) {
    // TRUE makes the handle inheritable; the child receives it only because CreateProcessW is also
    // told to inherit handles when the file is open.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    errFile =
        CreateFileW(options.standardError.wstring().c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = errFile;
  }
  std::wstring cwd = options.workingFolder.wstring();
  BOOL ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                           errFile != INVALID_HANDLE_VALUE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                           cwd.empty() ? nullptr : cwd.c_str(), &si, &impl_->info);
  // The child has its own copy of the handle by now. Closing this one before the check below
  // releases it on a failed start as well.
  if (errFile != INVALID_HANDLE_VALUE) CloseHandle(errFile);
  if (!ok) throw std::runtime_error("cannot start " + options.program.string());
  CloseHandle(impl_->info.hThread);
}

ChildProcess::~ChildProcess() {
  if (!impl_->exitCode) {
    kill();
    wait(std::chrono::seconds(10));
  }
  CloseHandle(impl_->info.hProcess);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (impl_->exitCode) return impl_->exitCode;
  // On a time-out nothing is stored, so a later call can wait again.
  if (WaitForSingleObject(impl_->info.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(impl_->info.hProcess, &code);
  impl_->exitCode = static_cast<int>(code);
  return impl_->exitCode;
}

namespace {

struct WindowSearch {
  DWORD pid;
  std::vector<HWND> found;
};

// param points to the WindowSearch on the caller's stack, which outlives the callbacks because
// EnumWindows returns after the last of them. Returning TRUE keeps the enumeration going.
BOOL CALLBACK collectWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == search->pid) search->found.push_back(hwnd);
  return TRUE;
}

}  // namespace

void ChildProcess::endSession() {
  // What Windows does at log-off: ask every top-level window of the process, then tell it that
  // the session ends. Its windows may still be in the making, so this goes on until it has ended.
  eventually([&] {
    WindowSearch search{impl_->info.dwProcessId, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    // The answer to the query is not looked at: a window that refuses is still told that the
    // session ends. Each message waits at most 2 seconds, so a window that does not answer cannot
    // hold up the loop for good.
    for (HWND hwnd : search.found) {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
      SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 2000, &result);
    }
    // Also sets the pace of the rounds: up to 200 ms for the process to end before its windows are
    // listed anew.
    return WaitForSingleObject(impl_->info.hProcess, 200) == WAIT_OBJECT_0;
  });
}

long ChildProcess::pid() const { return static_cast<long>(impl_->info.dwProcessId); }

// The 1 becomes the exit code that wait then reports.
void ChildProcess::kill() { TerminateProcess(impl_->info.hProcess, 1); }

namespace {

// The build runs on Linux; Wine shows its root as drive Z:.
std::filesystem::path fromBuild(const char* path) {
  // For example, /build/bin/app.exe becomes Z:\build\bin\app.exe.
  std::string windows = std::string("Z:") + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

}  // namespace

std::filesystem::path builtLauncher() { return fromBuild(LAUNCHER_EXE); }

std::filesystem::path builtUpdateLauncher() { return fromBuild(UPDATE_LAUNCHER_EXE); }

std::filesystem::path fakeAgentProgram() { return fromBuild(FAKE_AGENT_EXE); }

std::filesystem::path buildPath(const std::string& path) { return fromBuild(path.c_str()); }

bool processAlive(long pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return false;
  // Opening alone proves nothing: an ended process can still be opened while someone, such as a
  // ChildProcess, holds a handle to it. Its handle is signaled from its end on, so only a time-out
  // means that it runs.
  bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

void killProcess(long pid) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return;
  TerminateProcess(h, 1);
  CloseHandle(h);
}

void suspendProcess(long pid) {
  HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (threads == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry)) {
    // A thread snapshot covers the whole system whatever pid it is given, so the threads of other
    // processes are passed over here.
    if (entry.th32OwnerProcessID != static_cast<DWORD>(pid)) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    SuspendThread(thread);
    CloseHandle(thread);
  }
  CloseHandle(threads);
}

void setProcessEnv(const std::string& name, const std::optional<std::string>& value) {
  // A null value removes the variable. The temporary wide strings live until the call returns.
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

std::filesystem::path openerRecordFile(const std::filesystem::path&) {
  // Here the record's place comes from the environment the tests were started with, not from the
  // folder; without the variable the path is empty.
  const char* record = std::getenv("KLV_OPENER_RECORD");
  return record ? fromBuild(record) : std::filesystem::path();
}
