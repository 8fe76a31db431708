#include "platform/process.h"

#include <cstdio>

// The process facility's portable half: the texts that both systems' runs are told by, and the
// Windows command line, whose rules a test checks on any host.

std::string exitStatusText(std::uint32_t code) {
  char buf[32];
  if (code < 0x10000) {
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(code));
  } else {
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
  }
  return std::string("exit status ") + buf;
}

std::string windowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // the closing quote follows
  out += '"';
  return out;
}

std::string windowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    line += windowsArgument(a);
  }
  return line;
}
