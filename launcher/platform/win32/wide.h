#pragma once

#include <string>
#include <string_view>

// UTF-8 inside the launcher, UTF-16 at the Windows calls. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
