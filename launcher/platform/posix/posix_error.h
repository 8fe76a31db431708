#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"

// "<context>: <system message>", the one shape of every OS failure on this platform. Only a file
// or folder in use (a mount point, say) counts as held: nothing else here passes by itself.
inline Error posixError(const std::string& context, int code) {
  return Error{context + ": " + std::strerror(code), code == EBUSY};
}
