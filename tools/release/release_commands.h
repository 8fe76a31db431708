#pragma once

#include <chrono>
#include <span>
#include <string>

#include "core/fixed_values.h"

// klv-release, the publisher's tool: makes the signing key, signs a release's version list and
// verifies one as the launcher would. Takes the arguments after the program's name and the
// launcher's fixed values, whose limits an archive is checked against; what it prints goes to
// out and err; now is the time that serials and expiries count from. Gives the exit code: 0 done,
// 1 failed, 2 bad arguments.
int runReleaseTool(std::span<const std::string> args, const FixedValues& fixed,
                   std::chrono::system_clock::time_point now, std::string& out, std::string& err);
