#pragma once

#include <string>

#include "base/error.h"

// "<context>: <system message>" with Windows' own text for the error code, the one shape of
// every OS failure on this platform.
Error windowsError(const std::string& context, unsigned long code);
