#pragma once

#include <string>
#include <string_view>

// Whether Windows can hold every element of an archive entry's name (split at "/" and "\") as
// an ordinary file or folder name, so that an entry means the same on every system. It cannot
// when an element is a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any
// letter case and with any extension), holds a ":" (a stream of another file), one of < > " | ? *
// or a control character, or ends in a dot or a blank, which Windows drops; and never when the
// name is not valid UTF-8 (an archive written in an old code page), whose bytes Windows would
// replace. The elements "." and ".." are not names and pass.
bool windowsCanHold(std::string_view name);

// A name in the letters Windows compares it by: each character of the Basic Multilingual Plane
// in its simple upper-case form ("é" as "É", "ß" as it is), every other character, and every byte
// that is not valid UTF-8, as it is. The launcher's other case rules are in base/text_case.h.
std::string foldCase(std::string_view name);
