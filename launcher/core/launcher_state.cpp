#include "core/launcher_state.h"

void TextDisplay::bind(std::function<void(const std::string&)> show) {
  std::lock_guard lock(mu_);
  show_ = std::move(show);
}

void TextDisplay::show(const std::string& text) {
  std::lock_guard lock(mu_);
  if (show_) show_(text);
}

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
