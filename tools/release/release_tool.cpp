/*
 * Runs the tool on the arguments after the program's name, flushing standard output before the
 * error text so that they appear in that order.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "release_commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int code = runReleaseTool(args, FixedValues{}, std::chrono::system_clock::now(), out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  writeStandardError(err);
  return code;
}
