#include "platform/sleep_blocker.h"

#include "platform/win32/windows_api.h"
#include "platform/win32/windows_error.h"

namespace {

using SetExecutionState = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);

// SetThreadExecutionState from kernel32.dll of the system folder only, never a file of that name
// beside the launcher or on the search path. The module stays loaded while the function may be
// called, that is until the process ends.
class ExecutionStateApi {
 public:
  ExecutionStateApi() : module_(LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    if (module_ == nullptr) {
      error_ = windowsError("LoadLibraryEx kernel32.dll", GetLastError());
      return;
    }
    FARPROC found = GetProcAddress(module_, "SetThreadExecutionState");
    if (found == nullptr) {
      error_ = windowsError("GetProcAddress SetThreadExecutionState", GetLastError());
      return;
    }
    set_ = reinterpret_cast<SetExecutionState>(reinterpret_cast<void (*)()>(found));
  }
  ExecutionStateApi(const ExecutionStateApi&) = delete;
  ExecutionStateApi& operator=(const ExecutionStateApi&) = delete;
  ~ExecutionStateApi() {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  [[nodiscard]] Result<void> set(EXECUTION_STATE flags) const {
    if (set_ == nullptr) return fail(error_);
    if (set_(flags) == 0) return fail(windowsError("SetThreadExecutionState", GetLastError()));
    return {};
  }

 private:
  HMODULE module_;
  SetExecutionState set_ = nullptr;
  Error error_;  // why set_ could not be had
};

// Looked up at the first request.
const ExecutionStateApi& executionState() {
  static const ExecutionStateApi api;
  return api;
}

}  // namespace

// Windows keeps the request with the calling thread: there is nothing to hold here.
struct SleepBlocker::Impl {};

SleepBlocker::SleepBlocker() : impl_(std::make_unique<Impl>()) {}

SleepBlocker::~SleepBlocker() = default;

[[nodiscard]] Result<void> SleepBlocker::keepAwake(bool awake) {
  return executionState().set(awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}
