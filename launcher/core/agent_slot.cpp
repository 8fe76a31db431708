#include "core/agent_slot.h"

bool AgentSlot::claimRun(const std::string& folder) {
  std::lock_guard lock(mu_);
  if (quitting_) return false;
  currentApp_ = folder;
  return true;
}

void AgentSlot::attach(std::shared_ptr<RunningProcess> process) {
  {
    std::lock_guard lock(mu_);
    currentCmd_ = process;
    if (!quitting_) return;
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
