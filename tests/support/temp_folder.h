#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder for one test, removed with everything in it when the test ends.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

 private:
  std::filesystem::path path_;
};

std::string readFileText(const std::filesystem::path& path);
// The lines of a text file, without their line ends.
std::vector<std::string> fileLines(const std::filesystem::path& path);
void writeFileText(const std::filesystem::path& path, const std::string& text);
// The names in a folder, in byte order; none when the folder is missing.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

// A path as the launcher prints it: UTF-8 text in the system's own form.
std::string pathText(const std::filesystem::path& path);
