#pragma once

#include <string>
#include <vector>

// What the agent is told at each start, beyond the launcher's own environment.
struct AgentSettings {
  std::string dataFolder;     // KLV_DATA
  int port = 0;               // KLV_PORT
  std::string lang;           // KLV_LANG
  std::string ffmpegProgram;  // KLV_FFMPEG
  std::string ffmpegFolder;   // put in front of PATH
  std::string platform;       // KLV_PLATFORM
};

// How this system treats environment names and path lists.
struct EnvironmentRules {
  bool ignoreCase = false;
  char pathListSeparator = ':';
};

// The agent's environment: the inherited entries followed by KLV_DATA, KLV_PORT, KLV_LANG,
// KLV_FFMPEG, KLV_PLATFORM and PATH (the ffmpeg folder in front of the inherited PATH), each
// name then kept once, its last entry at that entry's own place.
std::vector<std::string> agentEnvironment(const std::vector<std::string>& inherited,
                                          const AgentSettings& settings, const EnvironmentRules& rules);

// Keeps each name once: the last entry with it stays where it stands, earlier ones go.
std::vector<std::string> dedupEnvironment(const std::vector<std::string>& entries, bool ignoreCase);
