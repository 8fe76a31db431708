#pragma once

#include <cstring>
#include <string>

#include "base/error.h"

// "<context>: <system message>", the one shape of every OS failure on this platform.
inline Error posixError(const std::string& context, int code) {
  return Error{context + ": " + std::strerror(code)};
}
