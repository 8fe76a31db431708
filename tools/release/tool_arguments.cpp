/*
 * Sorts a command's arguments into options and positionals in one pass, stopping at the first
 * error, and looks the options up afterwards.
 */
#include "tool_arguments.h"

#include <algorithm>

std::string ToolArguments::option(std::string_view name) const {
  auto found = options.find(name);
  // front is valid because readArguments adds a value to every entry it creates.
  return found == options.end() ? std::string() : found->second.front();
}

std::vector<std::string> ToolArguments::values(std::string_view name) const {
  auto found = options.find(name);
  return found == options.end() ? std::vector<std::string>{} : found->second;
}

[[nodiscard]] Result<ToolArguments> readArguments(std::span<const std::string> args,
                                                  std::initializer_list<std::string_view> knownOptions,
                                                  std::initializer_list<std::string_view> repeatable,
                                                  std::size_t maxPositional) {
  ToolArguments read;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Reading goes on after help, so a later unknown option still fails. An "-h" right after an
      // option is taken as that option's value.
      read.help = true;
    } else if (arg.starts_with("-")) {
      if (std::find(knownOptions.begin(), knownOptions.end(), arg) == knownOptions.end())
        return fail(std::string("unknown option ").append(arg));
      // A following option is a forgotten value, not the value.
      if (i + 1 == args.size() || args[i + 1].starts_with("--")) return fail(arg + " needs a value");
      // The lookup creates an empty list on first sight, so a non-empty one means the option came
      // before.
      std::vector<std::string>& values = read.options[arg];
      if (!values.empty() && std::find(repeatable.begin(), repeatable.end(), arg) == repeatable.end())
        return fail(arg + " given twice");
      // Steps over the value: for "--zip a.zip" at 0 and 1, i becomes 1 here and the loop goes on
      // at 2.
      values.push_back(args[++i]);
    } else if (read.positional.size() < maxPositional) {
      read.positional.push_back(arg);
    } else {
      return fail(std::string("unexpected argument ").append(arg));
    }
  }
  return read;
}
