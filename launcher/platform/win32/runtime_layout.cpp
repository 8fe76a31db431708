#include "platform/runtime_layout.h"

#include "platform/native_paths.h"

std::string nodeProgram(const std::string& agentDir) { return joinPath({agentDir, "node", "node.exe"}); }
std::string ffmpegProgram(const std::string& agentDir) {
  return joinPath({agentDir, "ffmpeg", "ffmpeg.exe"});
}
const char* platformName() { return "windows"; }
char pathListSeparator() { return ';'; }
bool environmentNamesIgnoreCase() { return true; }
