#pragma once

#include <functional>
#include <mutex>
#include <string>

// A place where the launcher shows texts to the user: the tray menu's status entry, or the
// desktop's notifications. Until the menu binds it, texts change nothing and are not kept for
// later.
class TextDisplay {
 public:
  // From now on every text goes to show.
  void bind(std::function<void(const std::string&)> show);
  void show(const std::string& text);

 private:
  // Held while a text is shown, so that a status entry always shows the text of one whole call,
  // the last one.
  std::mutex mu_;
  std::function<void(const std::string&)> show_;
};
