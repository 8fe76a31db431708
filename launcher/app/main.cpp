#include "core/launcher_state.h"
#include "app/startup.h"
#include "platform/session.h"
#include "tray/tray_menu.h"

int main() {
  prepareSessionEnd();
  static LauncherState state;
  if (startUp(state) == StartOutcome::running) runTray(state);
  endProcess(0);
}
