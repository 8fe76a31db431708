#pragma once

#include <string>
#include <string_view>

// The autostart entry of a Linux desktop: a desktop entry file whose Exec line starts the
// launcher's executable by its full path and with no arguments.
std::string autostartDesktopEntry(std::string_view executablePath);

// An Exec argument quoted by the desktop entry rules: in double quotes, with '"', '`', '$' and
// '\' escaped by a backslash and '%' doubled, then escaped once more as a string value, so that
// any path, blanks and all, reaches the session's starter unchanged.
std::string desktopExecArgument(std::string_view argument);
