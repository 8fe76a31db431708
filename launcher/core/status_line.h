#pragma once

#include <functional>
#include <mutex>
#include <string>

// The text of the tray menu's status entry. Until the menu binds its entry, texts change nothing
// and are not kept for later.
class StatusLine {
 public:
  // From now on every text goes to show, which retitles the entry.
  void bind(std::function<void(const std::string&)> show);
  void show(const std::string& text);

 private:
  // Held while the entry is retitled, so that it always shows the text of one whole call, the
  // last one.
  std::mutex mu_;
  std::function<void(const std::string&)> show_;
};
