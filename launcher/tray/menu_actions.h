#pragma once

#include <functional>
#include <string>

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
