/*
 * Looks up each case-folded prefix of a path in one map kept across calls, so earlier entries
 * decide how later ones are spelled or whether they are refused.
 */
#include "zip/entry_names.h"

#include "zip/windows_names.h"

std::optional<std::string> EntryNames::admit(std::string_view below, bool isFolder) {
  std::string folded;
  std::string spelled;
  while (!below.empty()) {
    std::size_t end = below.find(separator_);
    std::string_view element = below.substr(0, end);
    const bool last = end == std::string_view::npos;
    const bool folder = !last || isFolder;
    if (!folded.empty()) {
      folded.push_back(separator_);
      spelled.push_back(separator_);
    }
    folded += foldCase(element);
    auto [known, added] = known_.try_emplace(folded, Known{std::string(element), folder});
    // After "Dir/a.txt", "DIR/b.txt" gives "Dir/b.txt", but "dir/A.TXT" is refused because that
    // place is a file.
    if (!added && !(known->second.isFolder && folder)) return std::nullopt;
    spelled += known->second.spelling;
    if (last) break;
    below.remove_prefix(end + 1);
  }
  return spelled;
}
