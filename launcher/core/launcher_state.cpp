#include "core/launcher_state.h"

void setStatus(LauncherState& state, const std::string& text) {
  // Retitling under the lock makes the entry always show the text of one whole call.
  std::lock_guard lock(state.statusMu);
  if (state.statusItem) state.statusItem(text);
}
