#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where an archive entry lands below a destination folder. The name's "/" and "\" both separate
// its elements, and the joined path is cleaned lexically, so ".." elements remove the elements
// before them and a leading separator stays below the destination. None when the cleaned path is
// neither the destination itself nor below it (compared byte for byte), or when the name holds a
// NUL byte, which no file name can hold.
std::optional<std::string> windowsEntryPath(std::string_view destination, std::string_view name);
std::optional<std::string> posixEntryPath(std::string_view destination, std::string_view name);

// By this system's own rules.
std::optional<std::string> entryPath(std::string_view destination, std::string_view name);
