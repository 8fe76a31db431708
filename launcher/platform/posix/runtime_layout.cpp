/*
 * Places the bundled Node and ffmpeg programs under an agent's directory and fixes the Linux
 * answers to a few platform questions.
 */
#include "platform/runtime_layout.h"

#include "platform/native_paths.h"

std::string nodeProgram(const std::string& agentDir) { return joinPath({agentDir, "node", "bin", "node"}); }
std::string ffmpegProgram(const std::string& agentDir) { return joinPath({agentDir, "ffmpeg", "ffmpeg"}); }
const char* platformName() { return "linux"; }
char pathListSeparator() { return ':'; }
bool environmentNamesIgnoreCase() { return false; }
