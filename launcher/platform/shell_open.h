#pragma once

#include <string>

// Opens an address in the user's browser or a folder in the file manager, the way the desktop
// shell does; returns when the shell call has returned. Failures are silent.
void openURL(const std::string& target);
