#include "platform/process.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/output_reader.h"
#include "platform/win32/handle.h"
#include "platform/win32/process_creation.h"
#include "platform/win32/run_job.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "platform/win32/windows_error.h"

namespace {

// The agent's output pipe: a named pipe, so that the reading end can wait for data and for the
// order to finish at once (an anonymous pipe's read cannot be given up).
struct OutputPipeEnds {
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
};

Result<OutputPipeEnds> makeOutputPipe(const std::string& context) {
  static std::atomic<unsigned> serial{0};
  std::wstring name = L"\\\\.\\pipe\\kelvarine-agent-output-" + std::to_wstring(GetCurrentProcessId()) +
                      L"-" + std::to_wstring(serial++) + L"-" + std::to_wstring(GetTickCount64());
  OutputPipeEnds pipe;
  pipe.readEnd.reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 1024 * 1024, 0,
      nullptr));
  if (!pipe.readEnd) return fail(windowsError(context, GetLastError()));
  pipe.writeEnd.reset(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.writeEnd) return fail(windowsError(context, GetLastError()));
  return pipe;
}

// The reading end of the agent's output pipe, read with overlapped reads that the order to
// finish cuts short.
class WindowsOutputPipe : public OutputPipe {
 public:
  explicit WindowsOutputPipe(OwnedHandle output)
      : output_(std::move(output)),
        finish_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        ended_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        readable_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  std::size_t read(std::span<char> buffer) override {
    if (WaitForSingleObject(finish_.get(), 0) == WAIT_OBJECT_0) return 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = readable_.get();
    DWORD n = 0;
    if (!ReadFile(output_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return 0;
      HANDLE events[2] = {readable_.get(), finish_.get()};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIo(output_.get());
        GetOverlappedResult(output_.get(), &overlapped, &n, TRUE);
        return 0;
      }
    }
    if (!GetOverlappedResult(output_.get(), &overlapped, &n, TRUE)) return 0;
    return n;
  }

  bool gatherFor(std::chrono::milliseconds pause) override {
    HANDLE orders[2] = {finish_.get(), ended_.get()};
    return WaitForMultipleObjects(2, orders, FALSE, static_cast<DWORD>(pause.count())) != WAIT_OBJECT_0;
  }

  void finish() override { SetEvent(finish_.get()); }
  void processEnded() override { SetEvent(ended_.get()); }

 private:
  OwnedHandle output_;
  OwnedHandle finish_;
  OwnedHandle ended_;
  OwnedHandle readable_;
};

// The agent runs in a job of its own, which holds every process it starts. The job kills them
// all when its last handle closes: at the end of the run, or when the launcher ends in any way.
// Where no job could be had (outsideJob says why), the agent runs without one and is ended by
// itself.
class WindowsProcess : public RunningProcess {
 public:
  WindowsProcess(OwnedHandle process, DWORD pid, OwnedHandle job, std::string outsideJob, OwnedHandle output,
                 OutputSink sink, std::chrono::milliseconds grace)
      : process_(std::move(process)),
        pid_(pid),
        job_(std::move(job)),
        outsideJob_(std::move(outsideJob)),
        grace_(grace),
        reader_(std::make_unique<WindowsOutputPipe>(std::move(output)), std::move(sink)) {}

  ~WindowsProcess() override {
    if (waited_) return;
    kill();
    ignoreError(wait());
  }

  long pid() const override { return static_cast<long>(pid_); }

  [[nodiscard]] Result<void> wait() override {
    if (waited_) return result_;
    waited_ = true;
    WaitForSingleObject(process_.get(), INFINITE);
    reader_.processEnded();
    if (job_) TerminateJobObject(job_.get(), 1);
    reader_.finishWithin(grace_);
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    if (code != 0) result_ = fail(exitStatusText(code));
    return result_;
  }

  // The rest of the tree is ended by wait(), once the agent has ended: a process that the agent
  // is starting at this moment might otherwise be born after the job was emptied (Wine shows
  // this with the console host that it starts for each console program).
  void kill() override { TerminateProcess(process_.get(), 1); }

  std::string outsideJob() const override { return outsideJob_; }

 private:
  OwnedHandle process_;
  DWORD pid_;
  OwnedHandle job_;
  std::string outsideJob_;
  std::chrono::milliseconds grace_;
  OutputReader reader_;
  bool waited_ = false;
  Result<void> result_;
};

// The run's job, or the system's message why none could be made.
Result<OwnedHandle> makeRunJob() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail(systemMessage(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return fail(systemMessage(GetLastError()));
  return job;
}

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

// The handles are inheritable only while the lock is held.
class InheritableWhileHeld {
 public:
  InheritableWhileHeld(std::vector<HANDLE> handles) : lock_(processCreation()), handles_(std::move(handles)) {
    for (HANDLE h : handles_) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  ~InheritableWhileHeld() {
    for (HANDLE h : handles_) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }

 private:
  std::lock_guard<std::mutex> lock_;
  std::vector<HANDLE> handles_;
};

}  // namespace

JoinJob& joinRunJob() {
  static JoinJob join = AssignProcessToJobObject;
  return join;
}

std::mutex& processCreation() {
  static std::mutex mu;
  return mu;
}

[[nodiscard]] Result<std::shared_ptr<RunningProcess>> startProcess(const ProcessCommand& command,
                                                                   OutputSink sink) {
  const std::string context = "fork/exec " + command.program;
  auto startError = [&](DWORD err) { return fail(windowsError(context, err)); };
  // Without a job the agent still runs: a launcher inside a restrictive job of another program
  // would otherwise never start it.
  Result<OwnedHandle> job = makeRunJob();
  std::string outsideJob = job ? "" : job.error().text;
  Result<OutputPipeEnds> pipe = makeOutputPipe(context);
  if (!pipe) return fail(pipe.error());
  OwnedHandle nullInput(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nullInput) return startError(GetLastError());

  InheritedHandles handles({nullInput.get(), pipe->writeEnd.get()});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nullInput.get();
  si.StartupInfo.hStdOutput = pipe->writeEnd.get();
  si.StartupInfo.hStdError = pipe->writeEnd.get();
  si.lpAttributeList = handles.get();

  std::vector<std::string> argv = {command.program};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  std::wstring commandLine = widen(windowsCommandLine(argv));
  std::wstring environment = environmentBlock(command.environment);
  // The program and the folder as they are, not in the "\\?\" form of the file calls: CreateProcessW
  // refuses a current folder longer than MAX_PATH in any form, the agent takes both names for its
  // own (Node.js's process.execPath, its current folder, which cmd.exe refuses in that form), and
  // both lie in short folders: the installation's runtime, a version folder.
  std::wstring program = widen(command.program);
  std::wstring folder = widen(command.workingFolder);
  // Created suspended and put into the run's job before its first instruction, so that no
  // process it starts is ever born outside the job.
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                (handles.get() ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi{};
  {
    InheritableWhileHeld inheritable({nullInput.get(), pipe->writeEnd.get()});
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), folder.c_str(), &si.StartupInfo, &pi))
      return startError(GetLastError());
  }
  OwnedHandle process(pi.hProcess);
  OwnedHandle thread(pi.hThread);
  OwnedHandle runJob;
  if (job) {
    if (joinRunJob()(job->get(), process.get())) {
      runJob = std::move(*job);
    } else {
      outsideJob = systemMessage(GetLastError());
    }
  }
  ResumeThread(thread.get());
  pipe->writeEnd.reset();  // the pipe now ends when the agent and its children close it
  return std::make_shared<WindowsProcess>(std::move(process), pi.dwProcessId, std::move(runJob),
                                          std::move(outsideJob), std::move(pipe->readEnd), std::move(sink),
                                          command.outputGrace);
}

// Each run's job is closed by the system when the launcher's process ends, which ends its tree.
void tieProcessTreesToLauncher() {}
