/*
 * Tracks the one agent process and the requests to restart or quit, all under one mutex. A run is
 * claimed with claimRun, attached once its process exists and released afterwards. Kills happen
 * outside the lock, on a shared pointer copied while it was held.
 */
#include "core/agent_slot.h"

#include <utility>

RunClaim AgentSlot::claimRun(const std::string& folder) {
  std::lock_guard lock(mu_);
  if (quitting_) return RunClaim::quitting;
  // Taking the request here uses it up, so the next claim can be granted.
  if (std::exchange(restartAsked_, false)) return RunClaim::pickAgain;
  currentApp_ = folder;
  return RunClaim::granted;
}

void AgentSlot::attach(std::shared_ptr<RunningProcess> process) {
  {
    std::lock_guard lock(mu_);
    currentCmd_ = process;
    // A quit or restart that came between claimRun and attach found no process of this run to
    // kill, so the new one is killed here.
    if (!quitting_ && !restartAsked_) return;
  }
  process->kill();
}

void AgentSlot::release() {
  std::lock_guard lock(mu_);
  currentCmd_.reset();
}

void AgentSlot::stop() {
  std::shared_ptr<RunningProcess> agent;
  {
    std::lock_guard lock(mu_);
    agent = currentCmd_;
  }
  if (agent) agent->kill();
}

void AgentSlot::stop(const std::shared_ptr<RunningProcess>& agent) {
  {
    std::lock_guard lock(mu_);
    // An agent that has since been released or replaced is left alone.
    if (currentCmd_ != agent) return;
  }
  agent->kill();
}

void AgentSlot::restart() {
  std::shared_ptr<RunningProcess> agent;
  {
    std::lock_guard lock(mu_);
    restartAsked_ = true;
    agent = currentCmd_;
  }
  if (agent) agent->kill();
}

bool AgentSlot::takeRestart() {
  std::lock_guard lock(mu_);
  return std::exchange(restartAsked_, false);
}

void AgentSlot::quit() {
  {
    std::lock_guard lock(mu_);
    quitting_ = true;
  }
  stop();
}

bool AgentSlot::quitting() const {
  std::lock_guard lock(mu_);
  return quitting_;
}

std::string AgentSlot::currentApp() const {
  std::lock_guard lock(mu_);
  return currentApp_;
}

bool AgentSlot::running() const {
  std::lock_guard lock(mu_);
  return currentCmd_ != nullptr;
}

std::shared_ptr<RunningProcess> AgentSlot::process() const {
  std::lock_guard lock(mu_);
  return currentCmd_;
}
