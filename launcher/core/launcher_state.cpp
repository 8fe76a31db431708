#include "core/launcher_state.h"

LauncherState::~LauncherState() {
  agent.quit();
  tasks.stopAndJoin();
}

void setStatus(LauncherState& state, const std::string& text) { state.status.show(text); }
