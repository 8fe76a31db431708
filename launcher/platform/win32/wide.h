#pragma once

#include <string>
#include <string_view>

// UTF-8 inside the launcher, UTF-16 at the Windows calls. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A path as the W file functions take it past the old limit of 260 characters: absolute, in its
// extended-length form ("\\?\C:\...", "\\?\UNC\server\share\..."); see windowsPaths::extendedLength.
// A path without a drive or share is first taken from the current drive and folder. An empty path
// stays empty, which the functions refuse.
std::wstring widePath(std::string_view path);
