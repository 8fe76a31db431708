#include "support/launcher_sandbox.h"

namespace fs = std::filesystem;

std::vector<std::string> launcherSandbox::openedTargets() const {
  std::vector<std::string> lines = fileLines(openerRecord());
  std::vector<std::string> targets;
  // Each call wrote its argument count, then its arguments.
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t count = std::stoul(lines[i]);
    for (std::size_t k = 1; k <= count && i + k < lines.size(); ++k) targets.push_back(lines[i + k]);
    i += count + 1;
  }
  return targets;
}
