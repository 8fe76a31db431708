#pragma once

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The arguments of one command: options "--name value", each given once unless the command lets
// it repeat, and positional arguments. "--help" anywhere asks for the command's help instead.
struct ToolArguments {
  std::map<std::string, std::vector<std::string>, std::less<>> options;
  std::vector<std::string> positional;
  bool help = false;

  // The option's value; empty when it was not given.
  std::string option(std::string_view name) const;
  // Every value of an option, in the order given.
  std::vector<std::string> values(std::string_view name) const;
  bool given(std::string_view name) const { return options.contains(name); }
};

// Reads args against the options the command knows, those of them that may repeat, and the
// number of positional arguments it takes at most. Errors name the argument: "unknown option
// --x", "--zip needs a value", "--zip given twice", "unexpected argument x".
[[nodiscard]] Result<ToolArguments> readArguments(std::span<const std::string> args,
                                                  std::initializer_list<std::string_view> knownOptions,
                                                  std::initializer_list<std::string_view> repeatable,
                                                  std::size_t maxPositional);
