#include "platform/exit_text.h"

#include <cstdio>

std::string exitStatusText(std::uint32_t code) {
  char buf[32];
  if (code < 0x10000) {
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(code));
  } else {
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
  }
  return std::string("exit status ") + buf;
}
