#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An environment variable of this process; none when unset.
std::optional<std::string> getEnv(std::string_view name);

// The whole environment of this process as "NAME=value" entries, in the system's order.
std::vector<std::string> environmentList();

// The per-user data folder of the launcher: "Kelvarine" in the user's local application data
// folder, or the relative path "Kelvarine" when the system names no such folder.
std::string perUserDataDir();
