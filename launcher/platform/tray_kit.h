#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/log_sink.h"
#include "base/stop.h"
#include "platform/click_signal.h"
#include "platform/menu_entry.h"

// The notification-area icon with its popup menu, the launcher's whole user interface. Every
// operation but run may be called from any task.
class TrayKit {
 public:
  TrayKit() = default;
  TrayKit(const TrayKit&) = delete;
  TrayKit& operator=(const TrayKit&) = delete;
  virtual ~TrayKit() = default;

  // Called once, on the main thread. Makes the kit's hidden window, the icon and an empty popup
  // menu, then calls ready once in a task of its own and runs the message loop on the calling
  // thread; returns only when that loop ends. exit is what quit calls.
  virtual void run(std::function<void()> ready, std::function<void()> exit) = 0;

  // The bytes of an ICO file, shown in the notification area.
  virtual void setIcon(std::span<const std::uint8_t> ico) = 0;
  virtual void setTooltip(const std::string& text) = 0;

  // Appends an enabled, unchecked entry.
  virtual MenuEntry addEntry(const std::string& title) = 0;
  // Appends an enabled entry with a check mark while checked.
  virtual MenuEntry addCheckEntry(const std::string& title, bool checked) = 0;
  virtual void addSeparator() = 0;

  // Greys the entry out; it gives no click signal from then on.
  virtual void disable(MenuEntry entry) = 0;
  virtual void check(MenuEntry entry) = 0;
  virtual void uncheck(MenuEntry entry) = 0;
  virtual void retitle(MenuEntry entry, const std::string& title) = 0;

  // Shows the user a short notification with the title and the text. Never waits for the
  // desktop: a notification that it cannot show is dropped, and only the first of a row of
  // failures is logged.
  virtual void notify(const std::string& title, const std::string& text) = 0;

  // Called on the message-loop thread when the left button is released over the icon. Without
  // one, a left click opens the menu.
  virtual void setLeftClick(std::function<void()> handler) = 0;

  // Removes the icon before it returns, asks the window to close and calls the exit callback
  // that run was given, once.
  virtual void quit() = 0;

  // Blocks until the user chooses one of the entries and gives that one, or until a stop is
  // requested, which gives none. A click reaches only a task that waits on its entry at that
  // moment; others are dropped (see ClickSignal).
  std::optional<MenuEntry> waitForClick(std::span<const MenuEntry> entries, StopToken token) {
    return clicks_.wait(entries, token);
  }

  // Whether a click on the entry would reach a task now.
  bool waitsForClick(MenuEntry entry) { return clicks_.waiting(entry); }

 protected:
  // The kit's message loop, when the user chooses an enabled entry. False when the click was
  // dropped.
  bool offerClick(MenuEntry entry) { return clicks_.offer(entry); }

 private:
  ClickSignal clicks_;
};

// The kit of this system; it logs its failures to log, which must outlive it.
std::unique_ptr<TrayKit> newTrayKit(LogSink& log);
