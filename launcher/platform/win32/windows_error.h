#pragma once

#include <string>

#include "base/error.h"

// Windows' own text for an error code.
std::string systemMessage(unsigned long code);

// "<context>: <system message>" with Windows' own text for the error code, the one shape of
// every OS failure on this platform.
Error windowsError(const std::string& context, unsigned long code);
