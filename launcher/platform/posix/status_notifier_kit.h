#pragma once

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log_sink.h"
#include "base/tasks.h"
#include "platform/menu_entry.h"
#include "platform/posix/bus_handles.h"
#include "platform/posix/dbus_menu_layout.h"
#include "platform/posix/ico_pixmaps.h"
#include "platform/posix/owned_fd.h"
#include "platform/tray_kit.h"

// The tray kit of a Linux desktop: a StatusNotifierItem on the session bus with its menu
// exported over the D-Bus menu protocol, for the desktop's tray host to show. Its parts are the
// item in status_notifier_item.cpp, the menu in dbus_menu.cpp, the loop and the TrayKit
// operations in status_notifier_kit.cpp.
class StatusNotifierKit final : public TrayKit {
 public:
  explicit StatusNotifierKit(LogSink& log) : log_(log) {}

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
  // A Notify call to the desktop's notification service, whenever there is a session bus,
  // with or without a tray host.
  void notify(const std::string& title, const std::string& text) override;
  void quit() override;

 private:
  // What the host asked for while the loop held mu_, carried out once it has let go.
  struct UserActions {
    std::vector<MenuEntry> clicks;
    int leftClicks = 0;
  };

  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";
  static constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
  // The item's title, and the sender's name in its notifications.
  static constexpr const char* kTitle = "Kelvarine Agent";

  // All of these run with mu_ held.
  [[nodiscard]] Result<void> connect();
  // Puts the object on the bus until its slot goes; what says what failed.
  [[nodiscard]] Result<void> exportObject(const char* path, const char* interface,
                                          const sd_bus_vtable* vtable, const char* what);
  MenuEntry append(TrayMenuItem item);
  TrayMenuItem* entryAt(MenuEntry entry, const char* operation);
  void emit(const char* path, const char* interface, const char* member);
  void loseBus(const Error& error);
  void wake();
  void notificationFailed(const std::string& why);
  static int onNotified(sd_bus_message* reply, void* self, sd_bus_error* error);
  // One turn of the loop: the bus's queued work, then what to wait for. False once quit.
  bool turn(UserActions& actions, std::function<void()>& leftClick, std::vector<pollfd>& fds, int& timeout);

  void loop();
  void carryOut(const UserActions& actions, const std::function<void()>& leftClick);

  // The StatusNotifierItem and its registration with the watcher; with mu_ held, as sd-bus
  // calls its handlers from the loop's turn.
  static const sd_bus_vtable kItemVtable[];
  [[nodiscard]] Result<void> registerItem();
  void registerWithWatcher();
  static int onRegistered(sd_bus_message* reply, void* self, sd_bus_error* error);
  static int onWatcherOwner(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int onActivate(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onIgnoredCall(sd_bus_message* call, void* self, sd_bus_error* error);
  static int getItemProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                             sd_bus_message* reply, void* self, sd_bus_error* error);

  // The D-Bus menu; with mu_ held as well.
  static const sd_bus_vtable kMenuVtable[];
  void layoutChanged();
  static int getMenuProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                             sd_bus_message* reply, void* self, sd_bus_error* error);
  static int onGetLayout(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onGetGroupProperties(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onGetProperty(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onEvent(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onEventGroup(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onAboutToShow(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onAboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error* error);
  // An event from the host on a menu item: a click on an enabled entry is offered to the tasks
  // once the loop lets go of mu_. False for an unknown id.
  bool takeEvent(int id, const std::string& event);

  // Guards everything below and every use of the bus, which sd-bus does not make thread-safe.
  // The loop holds it only while it handles the bus's queued messages, never while it waits or
  // runs the launcher's handlers, so that no caller waits for long.
  LogSink& log_;
  std::mutex mu_;
  std::vector<TrayMenuItem> items_;
  std::uint32_t revision_ = 1;
  std::vector<IconPixmap> pixmaps_;
  std::string tooltip_;
  std::function<void()> leftClick_;
  std::function<void()> exit_;
  bool quitting_ = false;
  bool notificationFailed_ = false;  // since a notification was last shown
  std::string busName_;
  BusConnection bus_;  // none while headless
  std::vector<BusSlot> slots_;
  OwnedFd wakeUp_;
  UserActions pending_;

  // The ready callback's task; declared last, so that it is joined before the rest goes.
  TaskGroup tasks_;
};

// The kit above, as newTrayKit makes it on this system.
std::unique_ptr<TrayKit> newStatusNotifierKit(LogSink& log);
