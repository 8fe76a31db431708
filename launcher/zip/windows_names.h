#pragma once

#include <string>
#include <string_view>

// Whether Windows can hold every element of an archive entry's name (split at "/" and "\") as
// an ordinary file or folder name, so that an entry means the same on every system. It cannot
// when an element is a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any
// letter case and with any extension), holds a ":" (a stream of another file), one of < > " | ? *
// or a control character, or ends in a dot or a blank, which Windows drops. The elements "."
// and ".." are not names and pass.
bool windowsCanHold(std::string_view name);

// A name in the letters Windows compares it by: A to Z as a to z, every other byte as it is.
std::string foldCase(std::string_view name);
