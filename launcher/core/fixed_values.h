#pragma once

#include <string>

#include "core/build_settings.h"

// The launcher's fixed values in one record. Production always uses the defaults; a test may
// build a copy with shorter times or another port.
struct fixedValues {
  std::string version = kBuildVersion;
  std::string versionListURL = kBuildVersionListURL;
  std::string updatePublicKey = kBuildUpdatePublicKey;

  int port = 8090;  // the agent's web console and health answer

  std::string consoleURL() const { return "http://localhost:" + std::to_string(port); }
};
