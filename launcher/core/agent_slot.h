#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/process.h"

// What a claim for the next run gives.
enum class RunClaim {
  granted,    // the run starts with the folder claimed
  pickAgain,  // a restart was asked for since the folder was picked: pick anew, then claim again
  quitting,   // the launcher is quitting: no run starts
};

// The agent of the launcher: the app folder chosen for the run in progress, that run's process,
// whether a restart was asked for, and whether the launcher is quitting. One lock keeps them
// consistent: no run starts once the launcher quits, an agent that arrives after that is stopped
// at once, and a restart asked for between two runs is taken by the next start, which picks its
// folder after it, so that it never waits for the end of a later run.
class AgentSlot {
 public:
  // Records folder as the app of the next run (see RunClaim).
  [[nodiscard]] RunClaim claimRun(const std::string& folder);

  // The run's agent has started. While the launcher is quitting it is killed at once, so that an
  // agent started just as Quit came never outlives the launcher's wish to end; and so it is when a
  // restart was asked for while it was being started: its end is the restart, which then picks
  // the folder anew.
  void attach(std::shared_ptr<RunningProcess> process);
  // The run's agent has ended and been waited for.
  void release();

  // Kills the agent of the run in progress, if any, and returns without waiting.
  void stop();
  // The same, only while agent is still the run in progress's: the end of a run found hung never
  // reaches the next run.
  void stop(const std::shared_ptr<RunningProcess>& agent);
  // Asks for a restart at once: the agent of the run in progress is killed, and its end is taken
  // for no failure. Without a run in progress the next start takes the request.
  void restart();
  // Whether a restart was asked for since the run in progress started; the request is gone then.
  [[nodiscard]] bool takeRestart();
  // From now on no run starts; the agent of the run in progress is killed.
  void quit();

  bool quitting() const;
  std::string currentApp() const;
  // Whether a run's agent is attached now.
  bool running() const;
  // The agent of the run in progress, none between runs.
  std::shared_ptr<RunningProcess> process() const;

 private:
  mutable std::mutex mu_;
  std::string currentApp_;
  std::shared_ptr<RunningProcess> currentCmd_;
  bool restartAsked_ = false;
  bool quitting_ = false;
};
