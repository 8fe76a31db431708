#include "tray/tray_menu.h"

#include <array>
#include <mutex>

#include "agent/runner.h"
#include "base/tasks.h"
#include "core/launcher_log.h"
#include "platform/autostart.h"
#include "platform/session.h"
#include "platform/shell_open.h"
#include "tray/tray_icon.h"
#include "update/update_triggers.h"

MenuActions systemActions() {
  return {
      .openURL = openURL,
      .autostartOn = autostartOn,
      .setAutostart = setAutostart,
      .endProcess = [](int code) { endProcess(code); },
  };
}

namespace {

// The status entry shows setStatus's texts from now on; it is never chosen.
void bindStatusEntry(LauncherState& state, TrayKit& kit, MenuEntry status) {
  kit.disable(status);
  state.status.bind([&kit, status](const std::string& text) { kit.retitle(status, text); });
}

// notify's texts go to the desktop's notifications from now on, titled with the product's name.
void bindNotices(LauncherState& state, TrayKit& kit) {
  state.notices.bind([&kit](const std::string& text) { kit.notify("Kelvarine Agent", text); });
}

// The check mark follows the registration as it was read before the change, also when writing
// failed: the registration is not read back.
void toggleAutostart(TrayKit& kit, MenuEntry entry, const MenuActions& actions) {
  bool on = actions.autostartOn();
  actions.setAutostart(!on);
  if (on) {
    kit.uncheck(entry);
  } else {
    kit.check(entry);
  }
}

}  // namespace

void onReady(LauncherState& state, TrayKit& kit, const MenuActions& actions) {
  kit.setIcon(trayIcon());
  std::string tooltip = "Kelvarine Agent ";
  tooltip.append(state.fixed.version);
  kit.setTooltip(tooltip);

  MenuEntries entries;
  entries.console = kit.addEntry(state.texts.at(Message::open));
  kit.addSeparator();
  bindStatusEntry(state, kit, kit.addEntry(state.texts.at(Message::start)));
  bindNotices(state, kit);
  entries.autostart = kit.addCheckEntry(state.texts.at(Message::autostart), actions.autostartOn());
  entries.log = kit.addEntry(state.texts.at(Message::log));
  entries.update = kit.addEntry(state.texts.at(Message::upd));
  kit.addSeparator();
  entries.quit = kit.addEntry(state.texts.at(Message::quit));

  kit.setLeftClick([&state, actions] { openConsole(state, actions); });
  state.tasks.start(
      [&state, &kit, entries, actions](StopToken token) { menuLoop(state, kit, entries, actions, token); });
}

void onExit() {}

void quitLauncher(LauncherState& state, TrayKit& kit, const MenuActions& actions) {
  // Tells the supervisor that the agent ends because the launcher does, not to restart it.
  state.agent.quit();
  // The icon goes at once; the tasks are ended after it, which may take a few seconds.
  std::call_once(state.trayQuit, [&kit] { kit.quit(); });
  endTasks(state);
  actions.endProcess(0);
}

void runTray(LauncherState& state) {
  // Kept for the life of the process: a task still held up when the process ends may use it.
  static std::unique_ptr<TrayKit> kit = newTrayKit(processLog());
  whenSessionEnds(state.tasks, [&state] { quitLauncher(state, *kit, systemActions()); });
  kit->run([&state] { onReady(state, *kit); }, onExit);
}

void openConsole(const LauncherState& state, const MenuActions& actions) {
  actions.openURL(state.fixed.consoleURL());
}

void menuLoop(LauncherState& state, TrayKit& kit, const MenuEntries& entries, const MenuActions& actions,
              StopToken token) {
  const std::array clickable{entries.console, entries.autostart, entries.log, entries.update, entries.quit};
  for (;;) {
    std::optional<MenuEntry> clicked = kit.waitForClick(clickable, token);
    if (!clicked) return;
    MenuEntry chosen = *clicked;
    if (chosen == entries.console) {
      openConsole(state, actions);
    } else if (chosen == entries.autostart) {
      toggleAutostart(kit, entries.autostart, actions);
    } else if (chosen == entries.log) {
      actions.openURL(state.logDir);
    } else if (chosen == entries.update) {
      // The check runs beside the menu, so that the menu takes the next click at once; a click
      // while it runs is answered by its outcome.
      if (state.updates.startManual())
        state.tasks.start([&state](StopToken token) { manualUpdate(state, token); });
    } else if (chosen == entries.quit) {
      quitLauncher(state, kit, actions);
    }
  }
}
