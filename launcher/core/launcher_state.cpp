#include "core/launcher_state.h"

LauncherState::~LauncherState() {
  agent.quit();
  tasks.stopAndJoin();
}

// The patience is real time on the system's clock, whatever clock a test drives.
void endTasks(LauncherState& state) { state.tasks.stopAndJoin(std::chrono::seconds(5), systemClock()); }

void reachStep(const LauncherState& state, std::string_view step) {
  if (state.installStepReached) state.installStepReached(step);
}

void setStatus(LauncherState& state, const std::string& text) { state.status.show(text); }

void notify(LauncherState& state, const std::string& text) { state.notices.show(text); }
