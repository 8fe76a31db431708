/*
 * Binds the menu's outside calls to the platform functions, so the menu code includes none of
 * their headers.
 */
#include "tray/menu_actions.h"

#include "platform/autostart.h"
#include "platform/session.h"
#include "platform/shell_open.h"

MenuActions systemActions() {
  return {
      .openURL = openURL,
      .autostartOn = autostartOn,
      .setAutostart = setAutostart,
      .endProcess = [](int code) { endProcess(code); },
  };
}
