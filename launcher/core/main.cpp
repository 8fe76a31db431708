/*
 * Runs the tray only when startUp reports running; either way endProcess(0) comes last.
 */
#include "core/launcher_state.h"
#include "core/startup.h"
#include "platform/session.h"
#include "tray/tray_menu.h"

int main() {
  prepareSessionEnd();
  static launcherState state;
  if (startUp(state) == startOutcome::running) runTray(state);
  endProcess(0);
}
