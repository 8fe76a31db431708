#include "platform/click_signal.h"

#include <algorithm>

namespace {

bool waitsOn(const std::span<const MenuEntry>& entries, MenuEntry entry) {
  return std::ranges::find(entries, entry) != entries.end();
}

}  // namespace

bool ClickSignal::offer(MenuEntry entry) {
  std::lock_guard lock(mu_);
  auto taker =
      std::ranges::find_if(waiters_, [entry](const Waiter* w) { return waitsOn(w->entries, entry); });
  if (taker == waiters_.end()) return false;
  // The waiter leaves the line here, not when it wakes, so that a second click before it runs
  // again finds nobody waiting.
  (*taker)->chosen = true;
  (*taker)->entry = entry;
  waiters_.erase(taker);
  delivered_.notify_all();
  return true;
}

bool ClickSignal::waiting(MenuEntry entry) {
  std::lock_guard lock(mu_);
  return std::ranges::any_of(waiters_, [entry](const Waiter* w) { return waitsOn(w->entries, entry); });
}

std::optional<MenuEntry> ClickSignal::wait(std::span<const MenuEntry> entries, StopToken token) {
  Waiter self{.entries = entries, .chosen = false, .entry = {}};
  // Made before the lock is taken and ended after it is released: its wake takes the lock.
  StopWake wake(token, [this] {
    std::lock_guard lock(mu_);
    delivered_.notify_all();
  });
  std::unique_lock lock(mu_);
  if (token.stopRequested()) return std::nullopt;  // never in the line, so no click is taken
  waiters_.push_back(&self);
  delivered_.wait(lock, [&] { return self.chosen || token.stopRequested(); });
  if (self.chosen) return self.entry;
  // Stopped: the waiter leaves the line, so that no later click is handed to it.
  std::erase(waiters_, &self);
  return std::nullopt;
}
