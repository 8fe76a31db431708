#pragma once

#include <string>

// Where the launcher keeps everything: its installation folder, its data folder (per user, or
// beside the executable in portable mode) and the log folder inside the data folder.
struct FolderLayout {
  std::string agentDir;
  std::string dataDir;
  std::string logDir;
  bool portable = false;
};

// Settles the layout and creates the log folder and the agent's data folder; failures to
// create them are left to the later file operations in them.
FolderLayout settleFolders();
