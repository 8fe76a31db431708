#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/child_process.h"

// Where in an installation the world fails the launcher's writes.
enum class FaultAt {
  download,    // the archive is larger than the room left
  extraction,  // the archive fits, what it holds does not
};

// A fault of the world that meets the launcher's writes while it installs an update.
struct DiskFault {
  FaultAt at = FaultAt::download;
  // The folder in which the launcher's data folder is made; empty: the sandbox's own.
  std::filesystem::path dataParent;
  // Called while the first launcher runs, before its check.
  std::function<void(const ChildProcess&)> impose;
  // Called once that launcher has ended, if the fault outlives it.
  std::function<void()> lift;
  // The system's text of the write that fails.
  std::string message;
  // Whether the free space of the data folder's file system is compared before and after.
  bool measureSpace = false;
};

// A launcher running the fake agent 1.0.0 is offered 1.0.1 while the fault holds. The failed
// attempt must log the write's error, leave nothing that a start could pick, give back the space
// it took and leave the running agent alone. Once the fault is gone, the next launcher starts
// 1.0.0 again and its check installs 1.0.1 and runs it.
void updateThroughFault(const DiskFault& fault);
