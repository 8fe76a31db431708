#pragma once

#include <memory>

#include "platform/process.h"

// Ties agent processes to the launcher's life: when the launcher's process ends in any way, the
// processes in the job end with it, and so do the processes they started.
class ProcessJob {
 public:
  virtual ~ProcessJob() = default;
  // Adds a started process; failures are ignored, and the process then runs outside the job.
  virtual void assign(const RunningProcess& process) = 0;
  // The process has ended and been waited for.
  virtual void release(const RunningProcess& process) = 0;
};

// Made once at start, before any other thread runs; none when it cannot be made.
std::unique_ptr<ProcessJob> newJob();
