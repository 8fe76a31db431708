#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/tasks.h"
#include "platform/tray_kit.h"

// A tray kit without a window, for tests. It records every operation in order as a line of text
// ("entry 0 Open Kelvarine", "check-entry 3 Start with Windows checked", "separator",
// "disable 2", "retitle 2 Agent running", "notify Update installed | Agent 1.4.3", "quit", ...),
// keeps the menu as the operations left it, and lets a test click an entry from its own thread
// through the real click signal. Entry handles are the entries' places in the menu, separators
// counted.
class ScriptedKit : public TrayKit {
 public:
  struct Item {
    std::string kind;  // "entry", "check-entry" or "separator"
    std::string title;
    bool enabled = true;
    bool checked = false;
  };

  // Calls ready in a task of its own and returns once quit has been called.
  void run(std::function<void()> ready, std::function<void()> exit) override;
  void setIcon(std::span<const std::uint8_t> ico) override;
  void setTooltip(const std::string& text) override;
  MenuEntry addEntry(const std::string& title) override;
  MenuEntry addCheckEntry(const std::string& title, bool checked) override;
  void addSeparator() override;
  void disable(MenuEntry entry) override;
  void check(MenuEntry entry) override;
  void uncheck(MenuEntry entry) override;
  void retitle(MenuEntry entry, const std::string& title) override;
  void setLeftClick(std::function<void()> handler) override;
  void notify(const std::string& title, const std::string& text) override;
  void quit() override;

  // The user chooses the entry: false when the kit gives no signal (a disabled or unknown
  // entry) or nobody waited for it, and the click is gone.
  bool click(MenuEntry entry);
  // Clicks the entry until a task takes the click, for up to the time.
  bool clickWhenAwaited(MenuEntry entry, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The user releases the left button over the icon: false without a handler.
  bool leftClick();

  std::vector<std::string> operations() const;
  std::vector<Item> menu() const;
  std::vector<std::uint8_t> icon() const;
  // The title and text of every notification, in order.
  std::vector<std::pair<std::string, std::string>> notifications() const;
  // The first entry with this title.
  MenuEntry entry(const std::string& title) const;
  int quits() const;

 private:
  void record(std::string operation);
  Item& at(MenuEntry entry);

  mutable std::mutex mu_;
  std::condition_variable quitCalled_;
  std::vector<std::string> operations_;
  std::vector<Item> menu_;
  std::vector<std::uint8_t> icon_;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::function<void()> leftClick_;
  std::function<void()> exit_;
  int quits_ = 0;

  // The ready callback's task; declared last, so that it is joined before the rest goes.
  TaskGroup tasks_;
};
