#pragma once

#include <span>
#include <string>

// klv-release, the publisher's tool: makes the signing key, signs a release's version list and
// verifies one as the launcher would. Takes the arguments after the program's name; what it
// prints goes to out and err. Gives the exit code: 0 done, 1 failed, 2 bad arguments.
int runReleaseTool(std::span<const std::string> args, std::string& out, std::string& err);
