#pragma once

#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/process.h"

// How a process's end reads, from its wait status: "signal: killed", "exit status 1"; "" for a
// clean exit.
inline std::string waitStatusText(int status) {
  if (WIFSIGNALED(status)) {
    std::string name = strsignal(WTERMSIG(status));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "signal: " + name;
  }
  const int code = WEXITSTATUS(status);
  return code == 0 ? "" : exitStatusText(static_cast<std::uint32_t>(code));
}
