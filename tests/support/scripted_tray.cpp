/*
 * Plays a tray for tests: operations are logged as text and applied to a kept menu, while the test
 * acts as the user through clicks and reads back copies. run blocks its thread until quit is
 * called and starts ready in a task, which can build the menu meanwhile. One mutex guards the
 * recorded state; callbacks and click signals go out after it is released, so that they may call
 * back into the kit.
 */
#include "support/scripted_tray.h"

#include <utility>

#include "base/tasks.h"
#include "support/child_process.h"

void ScriptedKit::run(std::function<void()> ready, std::function<void()> exit) {
  std::unique_lock lock(mu_);
  // Stored before ready starts, so that a quit made from ready finds it.
  exit_ = std::move(exit);
  tasks_.start([ready = std::move(ready)](StopToken) { ready(); });
  // Waiting frees the mutex, which the operations called by ready need; the count also ends the
  // wait if quit came before it.
  quitCalled_.wait(lock, [this] { return quits_ > 0; });
}

void ScriptedKit::setIcon(std::span<const std::uint8_t> ico) {
  std::lock_guard lock(mu_);
  icon_.assign(ico.begin(), ico.end());
  operations_.push_back("icon");
}

void ScriptedKit::setTooltip(const std::string& text) { record("tooltip " + text); }

MenuEntry ScriptedKit::addEntry(const std::string& title) {
  std::lock_guard lock(mu_);
  // The size before the push is the new item's index: after one entry and one separator, the next
  // entry gets 2.
  MenuEntry entry{static_cast<int>(menu_.size())};
  menu_.push_back({"entry", title});
  operations_.push_back("entry " + std::to_string(entry.id) + " " + title);
  return entry;
}

MenuEntry ScriptedKit::addCheckEntry(const std::string& title, bool checked) {
  std::lock_guard lock(mu_);
  MenuEntry entry{static_cast<int>(menu_.size())};
  menu_.push_back({"check-entry", title, true, checked});
  std::string operation = "check-entry " + std::to_string(entry.id) + " " + title;
  operation.append(checked ? " checked" : " unchecked");
  operations_.push_back(operation);
  return entry;
}

void ScriptedKit::addSeparator() {
  std::lock_guard lock(mu_);
  menu_.push_back({"separator", ""});
  operations_.push_back("separator");
}

void ScriptedKit::disable(MenuEntry entry) {
  std::lock_guard lock(mu_);
  // at throws for a handle outside the menu, and then nothing is recorded.
  at(entry).enabled = false;
  operations_.push_back("disable " + std::to_string(entry.id));
}

void ScriptedKit::check(MenuEntry entry) {
  std::lock_guard lock(mu_);
  at(entry).checked = true;
  operations_.push_back("check " + std::to_string(entry.id));
}

void ScriptedKit::uncheck(MenuEntry entry) {
  std::lock_guard lock(mu_);
  at(entry).checked = false;
  operations_.push_back("uncheck " + std::to_string(entry.id));
}

void ScriptedKit::retitle(MenuEntry entry, const std::string& title) {
  std::lock_guard lock(mu_);
  at(entry).title = title;
  operations_.push_back("retitle " + std::to_string(entry.id) + " " + title);
}

void ScriptedKit::setLeftClick(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  leftClick_ = std::move(handler);
  operations_.push_back("left-click handler");
}

void ScriptedKit::notify(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  notifications_.emplace_back(title, text);
  operations_.push_back("notify " + title + " | " + text);
}

void ScriptedKit::quit() {
  std::function<void()> exit;
  {
    std::lock_guard lock(mu_);
    operations_.push_back("quit");
    ++quits_;
    // Taking exit_ out leaves it empty, so a second quit is counted and recorded but does not call
    // exit again.
    exit = std::exchange(exit_, nullptr);
  }
  quitCalled_.notify_all();
  if (exit) exit();
}

bool ScriptedKit::click(MenuEntry entry) {
  {
    std::lock_guard lock(mu_);
    // A negative id becomes a huge number here and fails the same range test as one past the end.
    std::size_t place = static_cast<std::size_t>(entry.id);
    if (place >= menu_.size() || menu_[place].kind == "separator" || !menu_[place].enabled) return false;
  }
  return offerClick(entry);
}

bool ScriptedKit::clickWhenAwaited(MenuEntry entry, std::chrono::milliseconds timeout) {
  return eventually([&] { return click(entry); }, timeout);
}

bool ScriptedKit::leftClick() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    // A copy, so that the handler stays alive while it runs even if setLeftClick replaces it.
    handler = leftClick_;
  }
  if (!handler) return false;
  handler();
  return true;
}

std::vector<std::string> ScriptedKit::operations() const {
  std::lock_guard lock(mu_);
  return operations_;
}

std::vector<ScriptedKit::Item> ScriptedKit::menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

std::vector<std::uint8_t> ScriptedKit::icon() const {
  std::lock_guard lock(mu_);
  return icon_;
}

std::vector<std::pair<std::string, std::string>> ScriptedKit::notifications() const {
  std::lock_guard lock(mu_);
  return notifications_;
}

MenuEntry ScriptedKit::entry(const std::string& title) const {
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < menu_.size(); ++i)
    if (menu_[i].title == title) return MenuEntry{static_cast<int>(i)};
  return MenuEntry{};
}

int ScriptedKit::quits() const {
  std::lock_guard lock(mu_);
  return quits_;
}

// Locks mu_ itself, so a method that already holds it must push to operations_ directly: the mutex
// is not recursive.
void ScriptedKit::record(std::string operation) {
  std::lock_guard lock(mu_);
  operations_.push_back(std::move(operation));
}

// The caller must hold mu_ for as long as it uses the reference, since adding an item may move the
// others.
ScriptedKit::Item& ScriptedKit::at(MenuEntry entry) { return menu_.at(static_cast<std::size_t>(entry.id)); }
