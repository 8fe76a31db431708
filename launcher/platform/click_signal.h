#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/stop.h"
#include "platform/menu_entry.h"

// Hands the user's clicks on menu entries to the task that waits for them. A click reaches a
// task only while it waits on that entry: one that comes while nobody waits (the menu's task busy
// with the command before, say) is dropped, neither queued nor counted, so a command never runs
// again for a click the user made while it was still running.
class ClickSignal {
 public:
  // From the tray kit's message-loop thread: gives the click on the entry to the task that
  // waits on it, the one waiting longest when several do. False when none waits on it.
  bool offer(MenuEntry entry);

  // Whether a task waits on the entry at this moment, so that a click on it would be taken.
  bool waiting(MenuEntry entry);

  // Blocks until one of the entries is clicked and gives that one, or until a stop is requested,
  // which gives none. Waiting on no entry waits for the stop.
  std::optional<MenuEntry> wait(std::span<const MenuEntry> entries, StopToken token);

 private:
  struct Waiter {
    std::span<const MenuEntry> entries;
    bool chosen = false;
    MenuEntry entry;
  };

  std::mutex mu_;
  std::condition_variable delivered_;
  std::vector<Waiter*> waiters_;  // in the order they began waiting
};
