#include "zip/entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Entry {
  std::string below;
  bool isFolder = false;
};

const std::string kRefused = "<refused>";

// Where each entry lands, in order, until the first refusal.
std::vector<std::string> admitted(const std::vector<Entry>& entries) {
  EntryNames names('/');
  std::vector<std::string> landed;
  for (const Entry& e : entries) {
    std::optional<std::string> path = names.admit(e.below, e.isFolder);
    landed.push_back(path ? *path : kRefused);
    if (!path) break;
  }
  return landed;
}

TEST(EntryNames, EntriesShareFoldersAsWindowsDoesAndNeverAPlace) {
  const bool folder = true;
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> landed;
  } cases[] = {
      {"distinct names", {{"a/x.js"}, {"a/y.js"}, {"b", folder}}, {"a/x.js", "a/y.js", "b"}},
      {"a file in another case", {{"A/b.js"}, {"a/B.js"}}, {"A/b.js", kRefused}},
      {"the same file twice", {{"a/b.js"}, {"a/b.js"}}, {"a/b.js", kRefused}},
      // One folder on Windows: its later spellings write into it as it was spelled first.
      {"a folder, then a file in it spelled otherwise", {{"a", folder}, {"A/x"}}, {"a", "a/x"}},
      {"a folder made on the way, then spelled otherwise",
       {{"A/B/y"}, {"a/b/z"}, {"a/B", folder}},
       {"A/B/y", "A/B/z", "A/B"}},
      {"a folder entry twice", {{"a", folder}, {"A", folder}, {"a", folder}}, {"a", "a", "a"}},
      // A file and a folder can never share a place.
      {"a file where a folder was", {{"a", folder}, {"A"}}, {"a", kRefused}},
      {"a folder where a file was", {{"a"}, {"A", folder}}, {"a", kRefused}},
      {"a file in place of a parent folder", {{"a"}, {"A/x"}}, {"a", kRefused}},
      {"a parent folder where a file was", {{"d/a"}, {"D/a/x"}}, {"d/a", kRefused}},
  };
  for (const auto& c : cases) EXPECT_EQ(admitted(c.entries), c.landed) << c.what;
}

}  // namespace
