#include "platform/process_job.h"

#include "platform/win32/handle.h"
#include "platform/win32/windows_api.h"

namespace {

// A job object that kills its processes when its last handle closes, which the system does when
// the launcher's process ends. The handle is never closed before.
class WindowsJob : public ProcessJob {
 public:
  explicit WindowsJob(OwnedHandle job) : job_(std::move(job)) {}

  void assign(const RunningProcess& process) override {
    OwnedHandle handle(OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, static_cast<DWORD>(process.pid())));
    if (handle) AssignProcessToJobObject(job_.get(), handle.get());
  }

  void release(const RunningProcess&) override {}

 private:
  OwnedHandle job_;
};

}  // namespace

std::unique_ptr<ProcessJob> newJob() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return nullptr;
  return std::make_unique<WindowsJob>(std::move(job));
}
