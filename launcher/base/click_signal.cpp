#include "base/click_signal.h"

#include <algorithm>

bool ClickSignal::offer(MenuEntry entry) {
  std::lock_guard lock(mu_);
  auto taker = std::ranges::find_if(waiters_, [entry](const Waiter* w) {
    return std::ranges::find(w->entries, entry) != w->entries.end();
  });
  if (taker == waiters_.end()) return false;
  // The waiter leaves the line here, not when it wakes, so that a second click before it runs
  // again finds nobody waiting.
  (*taker)->chosen = true;
  (*taker)->entry = entry;
  waiters_.erase(taker);
  delivered_.notify_all();
  return true;
}

std::optional<MenuEntry> ClickSignal::wait(std::span<const MenuEntry> entries, std::stop_token token) {
  Waiter self{.entries = entries, .chosen = false, .entry = {}};
  std::unique_lock lock(mu_);
  if (token.stop_requested()) return std::nullopt;  // never in the line, so no click is taken
  waiters_.push_back(&self);
  if (delivered_.wait(lock, token, [&self] { return self.chosen; })) return self.entry;
  // Stopped: the waiter leaves the line, so that no later click is handed to it.
  std::erase(waiters_, &self);
  return std::nullopt;
}
