#include "app/startup.h"
#include "core/launcher_state.h"
#include "platform/http_client.h"
#include "platform/session.h"
#include "tray/tray_menu.h"

int main(int argc, char** argv) {
  if (std::optional<int> helper = serveAsHttpHelper(argc, argv)) return *helper;
  prepareSessionEnd();
  static LauncherState state;
  if (startUp(state) == StartOutcome::running) runTray(state);
  // The kit's loop has ended: a Quit in progress ends the process; otherwise the launcher does
  // so here, its tasks ended first.
  state.agent.quit();
  endTasks(state);
  endProcess(0);
}
