// Takes the input as an archive entry's name and places it below fixed destinations by both
// rules. A placed path is already clean, is the destination or lies below it, on the
// destination's own root; and it is exactly where resolving the name's elements one by one from
// the destination leads ("/" and "\" separate, "" and "." stay, ".." goes up but never past the
// root), with the name refused when that leads out of the destination or it holds a NUL byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "fuzz_check.h"
#include "zip/extraction_places.h"

namespace {

struct Destination {
  std::string_view path;
  std::string_view root;                  // its volume and first separator
  std::vector<std::string_view> folders;  // its elements below the root
};

struct Rule {
  char separator;
  std::optional<std::string> (*place)(std::string_view, std::string_view);
  std::string (*clean)(std::string_view);
  bool (*onRoot)(std::string_view path, std::string_view root);
  std::vector<Destination> destinations;
};

bool sameWindowsRoot(std::string_view path, std::string_view root) {
  return windowsPaths::isAbsolute(path) &&
         path.substr(0, windowsPaths::volumeLength(path)) == root.substr(0, windowsPaths::volumeLength(root));
}

bool samePosixRoot(std::string_view path, std::string_view) { return path.starts_with('/'); }

const std::vector<Rule>& rules() {
  static const std::vector<Rule> all = {
      {'\\',
       windowsEntryPath,
       windowsPaths::clean,
       sameWindowsRoot,
       {{R"(C:\d\v.tmp)", R"(C:\)", {"d", "v.tmp"}}, {R"(\\server\share\v)", R"(\\server\share\)", {"v"}}}},
      {'/',
       posixEntryPath,
       posixPaths::clean,
       samePosixRoot,
       {{"/d/v.tmp", "/", {"d", "v.tmp"}}, {"/", "/", {}}}},
  };
  return all;
}

// Where resolving the name element by element from the destination leads, or none when it leaves it.
std::optional<std::string> resolved(const Rule& rule, const Destination& d, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> at = d.folders;
  while (true) {
    std::size_t end = name.find_first_of("/\\");
    std::string_view element = name.substr(0, end);
    if (element == "..") {
      if (!at.empty()) at.pop_back();
    } else if (!element.empty() && element != ".") {
      at.push_back(element);
    }
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  // Leaving and coming back in is no escape: only where the path ends counts.
  for (std::size_t i = 0; i < d.folders.size(); ++i)
    if (i >= at.size() || at[i] != d.folders[i]) return std::nullopt;
  std::string path(d.root);
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (i > 0) path += rule.separator;
    path += at[i];
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view name(reinterpret_cast<const char*>(bytes), size);
  for (const Rule& rule : rules()) {
    for (const Destination& d : rule.destinations) {
      std::optional<std::string> placed = rule.place(d.path, name);
      require(placed == resolved(rule, d, name), "the name lands where its elements lead, or is refused");
      if (!placed) continue;
      std::string below(d.path);
      if (below.back() != rule.separator) below += rule.separator;
      require(*placed == d.path || placed->starts_with(below),
              "a placed name is the destination or below it");
      require(rule.clean(*placed) == *placed, "a placed name is clean");
      require(rule.onRoot(*placed, d.root), "a placed name keeps the destination's root");
    }
  }
  return 0;
}
