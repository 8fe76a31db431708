/*
 * Reads /proc once into a map from pid to parent, group and zombie state, then sorts each process
 * into one bucket of the census by following parent links and matching process groups. The other
 * two functions read a single process's folder directly. The map is gathered entry by entry, so it
 * is not an atomic snapshot while processes start and end.
 */
#include "bench/process_census.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct ProcessEntry {
  long parent = 0;
  long group = 0;
  bool zombie = false;
};

// The fields of /proc/<pid>/stat after the command's name, which may hold blanks and parentheses.
bool readStat(const fs::path& stat, ProcessEntry& entry) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return false;
  // The last parenthesis ends the name: in "12 (a) b) S 1 12" the fields read are S, 1 and 12.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  rest >> state >> entry.parent >> entry.group;
  entry.zombie = state == 'Z';
  return static_cast<bool>(rest);
}

std::map<long, ProcessEntry> allProcesses() {
  std::map<long, ProcessEntry> all;
  for (const auto& dir : fs::directory_iterator("/proc")) {
    const std::string name = dir.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry entry;
    // A process may end between the listing and this read; it is then left out.
    if (readStat(dir.path() / "stat", entry)) all[std::stol(name)] = entry;
  }
  return all;
}

bool descends(long pid, long ancestor, const std::map<long, ProcessEntry>& all) {
  // Climbs one parent per step and gives up at a parent absent from the map, such as 0. With 30
  // under 20 under 10, descends(30, 10) succeeds on the second step.
  for (auto it = all.find(pid); it != all.end(); it = all.find(it->second.parent))
    if (it->second.parent == ancestor) return true;
  return false;
}

int entriesIn(const fs::path& folder) {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

}  // namespace

ProcessCensus takeCensus(long launcher, const std::vector<long>& agentGroups) {
  const std::set<long> groups(agentGroups.begin(), agentGroups.end());
  const long current = agentGroups.empty() ? 0 : agentGroups.back();
  const std::map<long, ProcessEntry> all = allProcesses();
  ProcessCensus census;
  for (const auto& [pid, entry] : all) {
    const bool descendant = pid != launcher && descends(pid, launcher, all);
    const bool inRunGroup = groups.contains(entry.group);
    if (entry.zombie) {
      // An orphan that has ended is for its new parent to reap, not the launcher.
      if (descendant) ++census.zombies;
    } else if (pid == launcher) {
      ++census.launcher;
    } else if (inRunGroup) {
      // Tested before descent, so an agent's process counts by its group even after it was
      // orphaned and reparented.
      ++(entry.group == current ? census.currentRun : census.earlierRuns);
    } else if (descendant) {
      ++census.helpers;
    }
  }
  return census;
}

ProcessResources resourcesOf(long pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  ProcessResources r;
  r.fileDescriptors = entriesIn(proc / "fd");
  r.threads = entriesIn(proc / "task");
  std::ifstream rollup(proc / "smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    // stol skips the padding and stops at the unit, so "Private_Dirty:   120 kB" gives 120.
    if (line.starts_with("Private_Dirty:")) r.privateDirtyKiB = std::stol(line.substr(line.find(':') + 1));
    if (line.starts_with("Private_Clean:")) r.privateCleanKiB = std::stol(line.substr(line.find(':') + 1));
  }
  return r;
}

bool mapsFile(long pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}
