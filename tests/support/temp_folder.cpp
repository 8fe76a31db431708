/*
 * Gives tests a folder of their own and small helpers to write, read and list files in it. Files
 * are opened in binary mode, so the bytes compared are the bytes on disk.
 */
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    path_ =
        fs::temp_directory_path() / ("klv-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // create_directory returns false when the folder already exists, so a name taken by another
    // process leads to the next counter value. Other errors throw and end the loop.
    if (fs::create_directory(path_)) break;
  }
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports a failure here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string readFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(pathText(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> fileLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void writeFileText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string pathText(const fs::path& path) {
  auto u8 = path.lexically_normal().u8string();
  std::string text(u8.begin(), u8.end());
  // Normalizing keeps a trailing slash, so "a/b/" becomes "a/b", while the root "/" stays.
  if (text.size() > 1 && fs::path::preferred_separator == '/' && text.back() == '/') text.pop_back();
  return text;
}
