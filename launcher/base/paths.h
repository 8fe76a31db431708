#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Lexical path rules of both systems. Both are pure, so both are tested on any host; the
// platform layer picks the native one.
//
// Cleaning removes doubled and trailing separators, "." elements and ".." elements that follow
// a name; ".." at the start of a relative path stays, ".." at a root disappears. An empty path
// cleans to ".". Joining skips empty elements and cleans the result.
namespace windowsPaths {
// Drive ("C:") or UNC share ("\\server\share") at the start of the path; 0 when there is none.
std::size_t volumeLength(std::string_view path);
bool isSeparator(char c);
// "/" and "\" both separate; the result uses "\". A first element that holds a ":" gets ".\"
// in front, so that cleaning never turns a relative path into one on a drive.
std::string clean(std::string_view path);
std::string join(std::initializer_list<std::string_view> elements);
// Whether a path names its place without the current drive or folder: a drive path ("C:\a"), a UNC
// path ("\\server\share\a") or a device path ("\\?\...", "\\.\...").
bool isAbsolute(std::string_view path);
// The extended-length form of an absolute path, which the file functions take past the old limit
// of 260 characters: "C:\a" gives "\\?\C:\a", "\\server\share\a" gives "\\?\UNC\server\share\a".
// The system takes that form as it is, so the path is cleaned first. A device path stays as it is;
// a path that is not absolute comes back cleaned, without the prefix.
std::string extendedLength(std::string_view path);
}  // namespace windowsPaths

namespace posixPaths {
bool isSeparator(char c);
std::string clean(std::string_view path);
std::string join(std::initializer_list<std::string_view> elements);
}  // namespace posixPaths
