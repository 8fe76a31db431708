#pragma once

#include "platform/win32/windows_api.h"

// How a run's agent joins its job: AssignProcessToJobObject. A test puts a stand-in that refuses,
// as Windows does on a PC where the launcher itself runs inside a job that forbids nesting (one
// with UI restrictions, or any job before Windows 8); Wine never refuses.
using JoinJob = BOOL (*)(HANDLE job, HANDLE process);
JoinJob& joinRunJob();
