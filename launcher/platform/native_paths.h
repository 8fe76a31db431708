#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Paths by this system's own rules: "\" on Windows, "/" elsewhere (see base/paths.h).
extern const char nativeSeparator;
std::string joinPath(std::initializer_list<std::string_view> elements);
std::string cleanPath(std::string_view path);

// Full path of the running executable file; none when the system cannot tell.
std::optional<std::string> ownExecutablePath();
