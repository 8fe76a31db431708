#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The entries of one archive by where they land, compared as Windows compares names: without
// regard to letter case. Entries may share a folder however they spell it, as they do on
// Windows, where it is one folder; no other place may be taken twice, and a file never stands
// where a folder is needed, nor the other way round.
class EntryNames {
 public:
  explicit EntryNames(char separator) : separator_(separator) {}

  // Takes the next entry by its path below the destination: elements joined by the separator,
  // none of them empty, "." or ".."; empty for the destination itself. Gives that path with
  // each folder spelled as it was met first, so that every system writes the same tree; none
  // when the entry takes an earlier entry's place.
  std::optional<std::string> admit(std::string_view below, bool isFolder);

 private:
  struct Known {
    std::string spelling;  // the element as it was met first
    bool isFolder = false;
  };

  char separator_;
  std::unordered_map<std::string, Known> known_;  // by the whole path, case folded
};
