/*
 * Puts the fake agent into a sandbox's installation folder and reads back, from text files in its
 * app folder, the ids of the processes started there.
 */
#include "support/launcher_sandbox.h"

#include "platform/runtime_layout.h"
#include "support/agent_installation.h"

namespace fs = std::filesystem;

void LauncherSandbox::installAgent() const {
  // The fake agent as the runtime; without instructions it runs until it is killed.
  fs::path node = fs::u8path(nodeProgram(pathText(agentDir())));
  // copy_file makes no folders, so the parent has to exist first.
  fs::create_directories(node.parent_path());
  fs::copy_file(fakeAgentProgram(), node);
  writeAppFolder(agentDir() / "app", "1.0.0");
}

namespace {

// Expects one pid a line and keeps the file's order; std::stol throws on a line that does not
// start with a number.
std::vector<long> pidsIn(const fs::path& file) {
  std::vector<long> pids;
  for (const std::string& line : fileLines(file)) pids.push_back(std::stol(line));
  return pids;
}

}  // namespace

std::vector<long> LauncherSandbox::agentStarts() const { return pidsIn(agentDir() / "app" / "starts.txt"); }

std::vector<long> LauncherSandbox::agentChildren() const {
  return pidsIn(agentDir() / "app" / "children.txt");
}
