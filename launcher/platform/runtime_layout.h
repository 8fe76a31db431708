#pragma once

#include <string>

// Where an installation keeps the agent's runtime, and how this system shapes the agent's
// environment.
std::string nodeProgram(const std::string& agentDir);    // node\node.exe, or node/bin/node
std::string ffmpegProgram(const std::string& agentDir);  // ffmpeg\ffmpeg.exe, or ffmpeg/ffmpeg
const char* platformName();                              // "windows" or "linux"
char pathListSeparator();                                // ';' or ':'
bool environmentNamesIgnoreCase();
