#include "platform/process.h"

#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/exit_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "platform/win32/windows_error.h"

namespace {

// A job object that kills its processes when its last handle closes, which the system does when
// the launcher's process ends. The handle is never closed before.
HANDLE launcherJob = nullptr;  // set once, before other threads run

class WindowsProcess : public RunningProcess {
 public:
  WindowsProcess(OwnedHandle process, DWORD pid, OwnedHandle output, OutputSink sink)
      : process_(std::move(process)), pid_(pid), reader_(copyOutput, std::move(output), std::move(sink)) {}

  ~WindowsProcess() override {
    if (reader_.joinable()) reader_.join();
  }

  long pid() const override { return static_cast<long>(pid_); }

  [[nodiscard]] Result<void> wait() override {
    if (waited_) return result_;
    waited_ = true;
    WaitForSingleObject(process_.get(), INFINITE);
    reader_.join();
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    if (code != 0) result_ = fail(exitStatusText(code));
    return result_;
  }

  void kill() override { TerminateProcess(process_.get(), 1); }

 private:
  static void copyOutput(OwnedHandle output, OutputSink sink) {
    std::vector<char> buf(256 * 1024);
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(output.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) || n == 0) return;
      sink(std::string_view(buf.data(), n));
    }
  }

  OwnedHandle process_;
  DWORD pid_;
  std::thread reader_;
  bool waited_ = false;
  Result<void> result_;
};

std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& e : entries) {
    block += widen(e);
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The attribute list that lets the child inherit exactly these handles and no other.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                              handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

[[nodiscard]] Result<std::shared_ptr<RunningProcess>> startProcess(const ProcessCommand& command,
                                                                   OutputSink sink) {
  auto startError = [&](DWORD err) { return fail(windowsError("fork/exec " + command.program, err)); };
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readRaw = nullptr;
  HANDLE writeRaw = nullptr;
  if (!CreatePipe(&readRaw, &writeRaw, &inheritable, 1024 * 1024)) return startError(GetLastError());
  OwnedHandle readEnd(readRaw);
  OwnedHandle writeEnd(writeRaw);
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  OwnedHandle nullInput(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nullInput) return startError(GetLastError());

  InheritedHandles handles({nullInput.get(), writeEnd.get()});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nullInput.get();
  si.StartupInfo.hStdOutput = writeEnd.get();
  si.StartupInfo.hStdError = writeEnd.get();
  si.lpAttributeList = handles.get();

  std::vector<std::string> argv = {command.program};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  std::wstring commandLine = widen(windowsCommandLine(argv));
  std::wstring environment = environmentBlock(command.environment);
  std::wstring program = widen(command.program);
  std::wstring folder = widen(command.workingFolder);
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (handles.get() ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      folder.c_str(), &si.StartupInfo, &pi))
    return startError(GetLastError());
  CloseHandle(pi.hThread);
  if (launcherJob != nullptr) AssignProcessToJobObject(launcherJob, pi.hProcess);
  writeEnd.reset();  // the pipe now ends when the agent and its children close it
  return std::make_shared<WindowsProcess>(OwnedHandle(pi.hProcess), pi.dwProcessId, std::move(readEnd),
                                          std::move(sink));
}

void tieProcessTreesToLauncher() {
  if (launcherJob != nullptr) return;
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return;
  static OwnedHandle kept = std::move(job);  // open until the process ends
  launcherJob = kept.get();
}
