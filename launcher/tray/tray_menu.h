#pragma once

#include <functional>
#include <string>

#include "base/stop.h"
#include "core/launcher_state.h"
#include "platform/menu_entry.h"
#include "platform/tray_kit.h"

// What the menu's commands do outside the launcher: the desktop shell, the registration that
// starts the launcher at logon, and the end of the process. The launcher binds the system's;
// tests put recording stand-ins in their place.
struct MenuActions {
  std::function<void(const std::string& target)> openURL;
  std::function<bool()> autostartOn;
  std::function<void(bool on)> setAutostart;
  // The system's never returns; a test's may, and the menu then waits for the next click.
  std::function<void(int code)> endProcess;
};

// The system's calls (platform/shell_open.h, autostart.h, session.h).
MenuActions systemActions();

// The menu's entries that carry out a command when chosen.
struct MenuEntries {
  MenuEntry console;
  MenuEntry autostart;
  MenuEntry log;
  MenuEntry update;
  MenuEntry quit;
};

// The kit's ready callback: the icon, its tooltip and the menu in the user's language, the
// status entry bound to setStatus, the left click opening the console, and menuLoop started as a
// task of the state's. kit and actions' targets must outlive the state's tasks.
void onReady(LauncherState& state, TrayKit& kit, const MenuActions& actions = systemActions());

// The kit's exit callback: nothing is left to do when the kit has closed.
void onExit();

// The Quit command, also taken at the end of the session: marks the launcher as quitting, so
// that the supervisor does not start the agent again, stops the agent, quits the kit (once in the
// process), stops and joins every other task (see endTasks) and ends the process with exit
// code 0.
void quitLauncher(LauncherState& state, TrayKit& kit, const MenuActions& actions);

// Hands the calling thread, the process's first, to this system's tray kit with onReady and
// onExit; the end of the session takes the Quit path. Returns when the kit's loop ends.
void runTray(LauncherState& state);

// Opens the agent's web console in the browser.
void openConsole(const LauncherState& state, const MenuActions& actions);

// Waits for a click on any of the entries, carries out that command to its end and waits again,
// until the task is stopped. Clicks while a command runs are dropped. The commands report nothing.
void menuLoop(LauncherState& state, TrayKit& kit, const MenuEntries& entries, const MenuActions& actions,
              StopToken token);
