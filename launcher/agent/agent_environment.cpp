#include "agent/agent_environment.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace {

// The name of an entry; Windows keeps a few entries whose names start with "=" ("=C:=C:\x").
std::optional<std::string> entryName(const std::string& entry, bool ignoreCase) {
  // The search skips a leading "=", so "=C:=C:\x" yields the name "=C:" rather than an empty one
  // that all such entries would share.
  std::size_t eq = entry.find('=', entry.starts_with('=') ? 1 : 0);
  if (eq == std::string::npos) return std::nullopt;
  std::string name = entry.substr(0, eq);
  if (ignoreCase)
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The value of the last entry with this name, empty when there is none.
std::string lookup(const std::vector<std::string>& entries, const std::string& name, bool ignoreCase) {
  std::optional<std::string> wanted = entryName(name + "=", ignoreCase);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (entryName(*it, ignoreCase) == wanted)
      return it->substr(it->find('=', it->starts_with('=') ? 1 : 0) + 1);
  return "";
}

}  // namespace

std::vector<std::string> dedupEnvironment(const std::vector<std::string>& entries, bool ignoreCase) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::optional<std::string> name = entryName(*it, ignoreCase);
    // An entry without a name cannot be a duplicate and is kept as it is. Walking from the back,
    // "A=1", "B=2", "A=3" keeps "A=3" and "B=2", which the reverse below puts back in order.
    if (name && !seen.insert(*name).second) continue;
    kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

std::vector<std::string> agentEnvironment(const std::vector<std::string>& inherited,
                                          const AgentSettings& settings, const EnvironmentRules& rules) {
  std::vector<std::string> env = inherited;
  env.push_back("KLV_DATA=" + settings.dataFolder);
  env.push_back("KLV_PORT=" + std::to_string(settings.port));
  env.push_back("KLV_LANG=" + settings.lang);
  env.push_back("KLV_FFMPEG=" + settings.ffmpegProgram);
  env.push_back("KLV_PLATFORM=" + settings.platform);
  env.push_back("PATH=" + settings.ffmpegFolder + rules.pathListSeparator +
                lookup(inherited, "PATH", rules.ignoreCase));
  return dedupEnvironment(env, rules.ignoreCase);
}
