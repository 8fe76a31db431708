#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/process.h"

// The agent of the launcher: the app folder chosen for the run in progress, that run's process,
// and whether the launcher is quitting. One lock keeps the three consistent: no run starts once
// the launcher quits, and an agent that arrives after that is stopped at once.
class AgentSlot {
 public:
  // Records folder as the app of the next run; false when the launcher is quitting, and then no
  // run starts.
  [[nodiscard]] bool claimRun(const std::string& folder);

  // The run's agent has started. While the launcher is quitting it is killed at once, so that an
  // agent started just as Quit came never outlives the launcher's wish to end.
  void attach(std::shared_ptr<RunningProcess> process);
  // The run's agent has ended and been waited for.
  void release();

  // Kills the agent of the run in progress, if any, and returns without waiting.
  void stop();
  // From now on no run starts; the agent of the run in progress is killed.
  void quit();

  bool quitting() const;
  std::string currentApp() const;
  // Whether a run's agent is attached now.
  bool running() const;

 private:
  mutable std::mutex mu_;
  std::string currentApp_;
  std::shared_ptr<RunningProcess> currentCmd_;
  bool quitting_ = false;
};
