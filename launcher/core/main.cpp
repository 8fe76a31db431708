#include "core/launcher_state.h"
#include "core/startup.h"
#include "platform/session.h"

int main() {
  prepareSessionEnd();
  static launcherState state;
  if (startUp(state) == startOutcome::running) waitForSessionEnd();
  endProcess(0);
}
