#pragma once

#include <string>
#include <string_view>
#include <vector>

// A Windows command line that a program's argument parser splits back into exactly these
// arguments: each one quoted where it holds blanks or quotes, backslashes doubled before quotes.
std::string windowsCommandLine(const std::vector<std::string>& arguments);
std::string windowsArgument(std::string_view argument);
