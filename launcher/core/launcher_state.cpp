#include "core/launcher_state.h"

LauncherState::~LauncherState() {
  agent.quit();
  tasks.stopAndJoin();
}

void endTasks(LauncherState& state) { state.tasks.stopAndJoin(std::chrono::seconds(5)); }

void reachStep(const LauncherState& state, std::string_view step) {
  if (state.installStepReached) state.installStepReached(step);
}

void setStatus(LauncherState& state, const std::string& text) { state.status.show(text); }

void notify(LauncherState& state, const std::string& text) { state.notices.show(text); }
