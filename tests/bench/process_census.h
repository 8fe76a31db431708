#pragma once

#include <set>
#include <string>
#include <vector>

// What a launcher holds at one moment, read from /proc.
struct ProcessCensus {
  // Processes that run (zombies apart), by where they belong: the launcher itself, its other
  // descendants outside the agents' groups (the guard), the group of the run in progress, and the
  // groups of every earlier run.
  int launcher = 0;
  int helpers = 0;
  int currentRun = 0;
  int earlierRuns = 0;
  // Processes that have ended and wait for the launcher (or a descendant) to reap them.
  int zombies = 0;

  int processes() const { return launcher + helpers + currentRun + earlierRuns; }
};

// The launcher's processes: itself, its descendants, and every process in the groups it started,
// one per agent, which the agents lead (their pids); the last of them is the run in progress.
ProcessCensus takeCensus(long launcher, const std::vector<long>& agentGroups);

// The launcher process's own resources.
struct ProcessResources {
  int fileDescriptors = 0;  // /proc/<pid>/fd
  int threads = 0;          // /proc/<pid>/task
  // Of /proc/<pid>/smaps_rollup: pages that the process wrote (its heap and stacks), and pages
  // of files that no other process maps at the moment, which come and go with other programs.
  long privateDirtyKiB = 0;
  long privateCleanKiB = 0;

  long privateKiB() const { return privateDirtyKiB + privateCleanKiB; }
};

ProcessResources resourcesOf(long pid);

// Whether the process has a file whose name holds this text mapped (/proc/<pid>/maps).
bool mapsFile(long pid, const std::string& name);
