// The kit's own part: its connection to the session bus, the loop that serves it, and the
// TrayKit operations that change the icon and the menu or notify the user.
#include "platform/posix/status_notifier_kit.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "base/tasks.h"
#include "platform/posix/posix_error.h"

namespace {

// A bus daemon that does not answer holds up start and quit for no longer than this.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;
// Without a wake-up descriptor the loop looks for changes this often.
constexpr int kFallbackPollMilliseconds = 50;

// The desktop's notification service: its bus name is also its interface's.
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// Milliseconds until sd-bus's next deadline, for poll; -1 for none.
int pollTimeout(sd_bus* bus) {
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == std::numeric_limits<std::uint64_t>::max()) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t nowMicroseconds =
      static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
  if (until <= nowMicroseconds) return 0;
  std::uint64_t left = (until - nowMicroseconds + 999) / 1000;
  return left > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(left);
}

}  // namespace

void StatusNotifierKit::run(std::function<void()> ready, std::function<void()> exit) {
  {
    std::lock_guard lock(mu_);
    exit_ = std::move(exit);
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) log_.format("Tray: %v", posixError("wake-up descriptor", errno));
    wakeUp_.reset(fd);
    if (Result<void> connected = connect(); !connected) {
      log_.format("Tray: %v; running without an icon", connected.error());
      slots_.clear();
      bus_.reset();
    }
  }
  tasks_.start([ready = std::move(ready)](StopToken) { ready(); });
  loop();
  tasks_.stopAndJoin();  // ready has long returned; the kit's loop ends with nothing left behind
}

[[nodiscard]] Result<void> StatusNotifierKit::connect() {
  sd_bus* opened = nullptr;
  if (int r = sd_bus_open_user(&opened); r < 0) return fail(posixError("session bus", -r));
  bus_.reset(opened);
  sd_bus_set_method_call_timeout(bus_.get(), kCallTimeoutMicroseconds);
  // Both objects are there before the item's name is, so that a host that learns of the name
  // finds them.
  if (Result<void> item = exportObject(kItemPath, kItemInterface, kItemVtable, "export the item"); !item)
    return item;
  if (Result<void> menu = exportObject(kMenuPath, kMenuInterface, kMenuVtable, "export the menu"); !menu)
    return menu;
  return registerItem();
}

[[nodiscard]] Result<void> StatusNotifierKit::exportObject(const char* path, const char* interface,
                                                           const sd_bus_vtable* vtable, const char* what) {
  sd_bus_slot* slot = nullptr;
  if (int r = sd_bus_add_object_vtable(bus_.get(), &slot, path, interface, vtable, this); r < 0)
    return fail(posixError(what, -r));
  slots_.emplace_back(slot);
  return {};
}

void StatusNotifierKit::setIcon(std::span<const std::uint8_t> ico) {
  Result<std::vector<IconPixmap>> pixmaps = icoPixmaps(ico);
  if (!pixmaps) {
    log_.format("Tray: %v", pixmaps.error());
    return;
  }
  std::lock_guard lock(mu_);
  pixmaps_ = std::move(*pixmaps);
  emit(kItemPath, kItemInterface, "NewIcon");
}

void StatusNotifierKit::setTooltip(const std::string& text) {
  std::lock_guard lock(mu_);
  tooltip_ = text;
  emit(kItemPath, kItemInterface, "NewToolTip");
}

MenuEntry StatusNotifierKit::addEntry(const std::string& title) {
  std::lock_guard lock(mu_);
  return append({TrayMenuItem::Kind::entry, title});
}

MenuEntry StatusNotifierKit::addCheckEntry(const std::string& title, bool checked) {
  std::lock_guard lock(mu_);
  return append({TrayMenuItem::Kind::checkEntry, title, true, checked});
}

void StatusNotifierKit::addSeparator() {
  std::lock_guard lock(mu_);
  append({TrayMenuItem::Kind::separator, ""});
}

void StatusNotifierKit::disable(MenuEntry entry) {
  std::lock_guard lock(mu_);
  if (TrayMenuItem* item = entryAt(entry, "disable")) {
    item->enabled = false;
    layoutChanged();
  }
}

void StatusNotifierKit::check(MenuEntry entry) {
  std::lock_guard lock(mu_);
  if (TrayMenuItem* item = entryAt(entry, "check")) {
    item->checked = true;
    layoutChanged();
  }
}

void StatusNotifierKit::uncheck(MenuEntry entry) {
  std::lock_guard lock(mu_);
  if (TrayMenuItem* item = entryAt(entry, "uncheck")) {
    item->checked = false;
    layoutChanged();
  }
}

void StatusNotifierKit::retitle(MenuEntry entry, const std::string& title) {
  std::lock_guard lock(mu_);
  if (TrayMenuItem* item = entryAt(entry, "retitle")) {
    item->title = title;
    layoutChanged();
  }
}

void StatusNotifierKit::setLeftClick(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  leftClick_ = std::move(handler);
}

void StatusNotifierKit::notify(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  // Headless without a session bus: nobody could show it, and the start has logged why.
  if (!bus_ || quitting_) return;
  // No icon name, actions or hints; the server decides how long it shows. The call's slot
  // floats: the bus frees it once onNotified has had the answer.
  int r = sd_bus_call_method_async(bus_.get(), nullptr, kNotifications, kNotificationsPath, kNotifications,
                                   "Notify", onNotified, this, "susssasa{sv}i", kTitle, 0u, "", title.c_str(),
                                   text.c_str(), 0u, 0u, -1);
  if (r < 0) {
    notificationFailed(posixError("notify", -r).text);
    return;
  }
  wake();
}

void StatusNotifierKit::quit() {
  std::function<void()> exit;
  {
    std::lock_guard lock(mu_);
    if (quitting_) return;
    quitting_ = true;
    if (bus_) {
      // Hosts drop the icon when its name goes; the objects go with their slots.
      if (int r = sd_bus_release_name(bus_.get(), busName_.c_str()); r < 0)
        log_.format("Tray: %v", posixError(std::string("release the name ").append(busName_), -r));
      slots_.clear();
      sd_bus_flush(bus_.get());
    }
    exit = std::exchange(exit_, nullptr);
    wake();
  }
  if (exit) exit();
}

MenuEntry StatusNotifierKit::append(TrayMenuItem item) {
  items_.push_back(std::move(item));
  layoutChanged();
  return MenuEntry{static_cast<int>(items_.size()) - 1};
}

TrayMenuItem* StatusNotifierKit::entryAt(MenuEntry entry, const char* operation) {
  if (entry.id < 0 || static_cast<std::size_t>(entry.id) >= items_.size() ||
      items_[static_cast<std::size_t>(entry.id)].type == TrayMenuItem::Kind::separator) {
    log_.format("Tray: %s: no menu entry %d", operation, entry.id);
    return nullptr;
  }
  return &items_[static_cast<std::size_t>(entry.id)];
}

void StatusNotifierKit::emit(const char* path, const char* interface, const char* member) {
  if (!bus_ || quitting_) return;
  if (int r = sd_bus_emit_signal(bus_.get(), path, interface, member, ""); r < 0) {
    log_.format("Tray: %v", posixError(std::string("announce ").append(member), -r));
    return;
  }
  wake();
}

void StatusNotifierKit::loseBus(const Error& error) {
  log_.format("Tray: %v; running without an icon", error);
  slots_.clear();
  bus_.reset();
}

void StatusNotifierKit::wake() {
  // The loop may be waiting on the bus with a view of its queues from before this change.
  signalEventFd(wakeUp_);
}

void StatusNotifierKit::notificationFailed(const std::string& why) {
  // A desktop without a notification service refuses every one: a line for the first will do.
  if (!std::exchange(notificationFailed_, true)) log_.format("Tray: no notification shown (%s)", why);
}

int StatusNotifierKit::onNotified(sd_bus_message* reply, void* self, sd_bus_error*) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  if (error == nullptr) {
    kit->notificationFailed_ = false;
  } else {
    kit->notificationFailed(error->message != nullptr ? error->message : error->name);
  }
  return 0;
}

bool StatusNotifierKit::turn(UserActions& actions, std::function<void()>& leftClick, std::vector<pollfd>& fds,
                             int& timeout) {
  std::lock_guard lock(mu_);
  if (quitting_) return false;
  while (bus_) {
    int r = sd_bus_process(bus_.get(), nullptr);
    if (r < 0) loseBus(posixError("session bus", -r));
    if (r <= 0) break;
  }
  actions.clicks = std::exchange(pending_.clicks, {});
  actions.leftClicks = std::exchange(pending_.leftClicks, 0);
  leftClick = leftClick_;

  fds.clear();
  timeout = wakeUp_.get() < 0 ? kFallbackPollMilliseconds : -1;
  if (wakeUp_.get() >= 0) fds.push_back({wakeUp_.get(), POLLIN, 0});
  if (bus_) {
    int events = sd_bus_get_events(bus_.get());
    int fd = sd_bus_get_fd(bus_.get());
    if (events < 0 || fd < 0) {
      loseBus(posixError("session bus", -(events < 0 ? events : fd)));
    } else {
      fds.push_back({fd, static_cast<short>(events), 0});
      int due = pollTimeout(bus_.get());
      if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    }
  }
  return true;
}

void StatusNotifierKit::loop() {
  UserActions actions;
  std::function<void()> leftClick;
  std::vector<pollfd> fds;
  int timeout = -1;
  while (turn(actions, leftClick, fds, timeout)) {
    if (!actions.clicks.empty() || actions.leftClicks > 0) {
      carryOut(actions, leftClick);
      continue;
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      log_.format("Tray: %v", posixError("wait for the session bus", errno));
      timeout = kFallbackPollMilliseconds;
    }
    std::uint64_t count = 0;
    if (wakeUp_.get() >= 0) [[maybe_unused]]
      ssize_t drained = ::read(wakeUp_.get(), &count, sizeof count);
  }
  std::lock_guard lock(mu_);
  bus_.reset();
}

void StatusNotifierKit::carryOut(const UserActions& actions, const std::function<void()>& leftClick) {
  for (MenuEntry entry : actions.clicks) offerClick(entry);
  for (int n = 0; leftClick && n < actions.leftClicks; ++n) leftClick();
}

std::unique_ptr<TrayKit> newStatusNotifierKit(LogSink& log) {
  return std::make_unique<StatusNotifierKit>(log);
}

std::unique_ptr<TrayKit> newTrayKit(LogSink& log) { return newStatusNotifierKit(log); }
