/*
 * Builds the text of an autostart entry, with the executable's path escaped in two passes to suit
 * the Exec line.
 */
#include "platform/posix/desktop_entry.h"

std::string desktopExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The value of a key is itself escaped: a backslash is written as two.
  std::string value;
  // A dollar sign leaves the first pass with one backslash and this one with two; a literal
  // backslash ends up as four.
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string autostartDesktopEntry(std::string_view executablePath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kelvarine Agent\n"
         "Exec=" +
         desktopExecArgument(executablePath) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}
