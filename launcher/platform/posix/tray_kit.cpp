/*
 * Puts an icon with a menu into the desktop's panel by exporting two objects on the session bus,
 * one for the icon and one for its menu. run() connects, starts the ready callback as a task and
 * keeps its thread in loop(). There turn() lets sd-bus call the static handlers with mu_ held;
 * they answer from the stored state and note clicks in pending_, which carryOut() passes on after
 * the lock is released. Setters change the state under mu_, announce it with a signal and wake the
 * loop. Without a bus the state is still kept, and quit() ends the loop.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tasks.h"
#include "platform/posix/bus_handles.h"
#include "platform/posix/dbus_menu_layout.h"
#include "platform/posix/ico_pixmaps.h"
#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/status_notifier_kit.h"

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Serves both as the bus name and as the interface in the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemId = "kelvarine-agent";
constexpr const char* kTitle = "Kelvarine Agent";
// The arg0 filter limits the signals to the watcher's own name; without it every connection that
// comes or goes on the bus would wake the loop.
constexpr const char* kWatcherAppears =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

// A bus daemon that does not answer holds up start and quit for no longer than this.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;
// Without a wake-up descriptor the loop looks for changes this often.
constexpr int kFallbackPollMilliseconds = 50;

// The process id keeps two running processes from asking for the same name: process 4321 gets
// org.kde.StatusNotifierItem-4321-1.
std::string itemBusName() {
  std::string name = "org.kde.StatusNotifierItem-";
  name.append(std::to_string(getpid())).append("-1");
  return name;
}

// Milliseconds until sd-bus's next deadline, for poll; -1 for none.
int pollTimeout(sd_bus* bus) {
  std::uint64_t until = 0;
  // The deadline is an absolute CLOCK_MONOTONIC time in microseconds, so it has to be compared
  // with that clock and no other.
  if (sd_bus_get_timeout(bus, &until) < 0 || until == std::numeric_limits<std::uint64_t>::max()) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t nowMicroseconds =
      static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
  if (until <= nowMicroseconds) return 0;
  // Rounds up: 1500 microseconds left give 2 ms. Rounded down, poll would return before the
  // deadline, and with less than 1 ms left the loop would spin on a timeout of 0.
  std::uint64_t left = (until - nowMicroseconds + 999) / 1000;
  return left > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(left);
}

// Appends an array of strings to the vector. The texts are copied because sd-bus's pointers are
// into the message and go with it.
int readStrings(sd_bus_message* m, std::vector<std::string>& strings) {
  int r = sd_bus_message_enter_container(m, 'a', "s");
  while (r >= 0) {
    const char* text = nullptr;
    r = sd_bus_message_read(m, "s", &text);
    // 0 marks the end of the array and still leads to the exit below; a negative value is an error
    // and skips it.
    if (r <= 0) break;
    strings.emplace_back(text);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

int readIds(sd_bus_message* m, std::vector<int>& ids) {
  const void* data = nullptr;
  std::size_t size = 0;
  // The size comes in bytes and the data stays in the message's memory, so the ids are copied out:
  // 12 bytes make 3 ids.
  int r = sd_bus_message_read_array(m, 'i', &data, &size);
  if (r < 0) return r;
  const auto* first = static_cast<const std::int32_t*>(data);
  ids.assign(first, first + size / sizeof(std::int32_t));
  return r;
}

// Writes an array of width, height and pixel bytes. After a failure the remaining steps are
// skipped, so the first error code is what the caller gets. An empty vector gives a valid empty
// array, which the tooltip relies on.
int writePixmaps(sd_bus_message* m, const std::vector<IconPixmap>& pixmaps) {
  int r = sd_bus_message_open_container(m, 'a', "(iiay)");
  for (const IconPixmap& pixmap : pixmaps) {
    if (r < 0) break;
    r = sd_bus_message_open_container(m, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(m, "ii", pixmap.width, pixmap.height);
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', pixmap.argb.data(), pixmap.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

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
  void quit() override;

 private:
  // What the host asked for while the loop held mu_, carried out once it has let go.
  struct UserActions {
    // In order of arrival; two clicks on one entry stay two.
    std::vector<MenuEntry> clicks;
    int leftClicks = 0;
  };

  static const sd_bus_vtable kItemVtable[];
  static const sd_bus_vtable kMenuVtable[];

  // All of these run with mu_ held.
  [[nodiscard]] Result<void> connect();
  void registerWithWatcher();
  MenuEntry append(TrayMenuItem item);
  TrayMenuItem* entryAt(MenuEntry entry, const char* operation);
  void layoutChanged();
  void emit(const char* path, const char* interface, const char* member);
  void loseBus(const Error& error);
  void wake();
  // One turn of the loop: the bus's queued work, then what to wait for. False once quit.
  bool turn(UserActions& actions, std::function<void()>& leftClick, std::vector<pollfd>& fds, int& timeout);

  void loop();
  void carryOut(const UserActions& actions, const std::function<void()>& leftClick);

  // sd-bus runs these handlers inside sd_bus_process, which turn() calls with mu_ held. They use
  // the members directly; locking mu_ again would deadlock. self is the kit passed when the
  // handler was added.
  static int onRegistered(sd_bus_message* reply, void* self, sd_bus_error* error);
  static int onWatcherOwner(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int onActivate(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onIgnoredCall(sd_bus_message* call, void* self, sd_bus_error* error);
  static int getItemProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                             sd_bus_message* reply, void* self, sd_bus_error* error);
  static int getMenuProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                             sd_bus_message* reply, void* self, sd_bus_error* error);
  // A method handler may return a negative code without having answered: sd-bus then sends the
  // caller an error reply.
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
  // An entry's id is its index here, and its id on the bus is that index plus 1. Items are
  // appended and not removed, so a MenuEntry stays valid for the kit's life.
  std::vector<TrayMenuItem> items_;
  // Goes out both with LayoutUpdated and with the layout itself, so that a host can tell whether
  // the menu it holds is current.
  std::uint32_t revision_ = 1;
  std::vector<IconPixmap> pixmaps_;
  std::string tooltip_;
  // turn() copies it under mu_ and the copy is what runs, so it can be replaced while a call is
  // under way.
  std::function<void()> leftClick_;
  std::function<void()> exit_;
  bool quitting_ = false;
  std::string busName_;
  BusConnection bus_;  // none while headless
  // The exported objects and the watch on the watcher. Declared after bus_, so they are destroyed
  // before it, the same order that loseBus() keeps.
  std::vector<BusSlot> slots_;
  // An eventfd that ends the loop's poll; negative if it could not be made, and the loop then
  // polls at short intervals.
  OwnedFd wakeUp_;
  // Filled by the handlers during sd_bus_process and emptied by the same turn().
  UserActions pending_;

  // The ready callback's task; declared last, so that it is joined before the rest goes.
  TaskGroup tasks_;
};

// IconPixmap and ToolTip lack the constant flag because setters change them; NewIcon and
// NewToolTip tell hosts to read them again. The other properties must keep their value for as long
// as the object is exported.
const sd_bus_vtable StatusNotifierKit::kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", getItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", getItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", getItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", getItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getItemProperty, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getItemProperty, 0, 0),
    SD_BUS_PROPERTY("Menu", "o", getItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", getItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", onActivate, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", onIgnoredCall, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", onIgnoredCall, 0),
    SD_BUS_METHOD("Scroll", "is", "", onIgnoredCall, 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The signatures must match what the handlers read and write, type by type. A new title, tick or
// disabled state is announced through LayoutUpdated, like a new item.
const sd_bus_vtable StatusNotifierKit::kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", getMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", getMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", getMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", onGetLayout, 0),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", onGetGroupProperties, 0),
    SD_BUS_METHOD("GetProperty", "is", "v", onGetProperty, 0),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, 0),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup, 0),
    SD_BUS_METHOD("AboutToShow", "i", "b", onAboutToShow, 0),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", onAboutToShowGroup, 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END,
};

// Blocks the calling thread until quit(). A failed connection is logged and not passed on: the
// ready callback still runs, and entries can still be added and changed.
void StatusNotifierKit::run(std::function<void()> ready, std::function<void()> exit) {
  {
    std::lock_guard lock(mu_);
    exit_ = std::move(exit);
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) log_.format("Tray: %v", posixError("wake-up descriptor", errno));
    wakeUp_.reset(fd);
    // connect() may fail halfway, with some objects exported, so what it left is taken down here,
    // slots before the bus.
    if (Result<void> connected = connect(); !connected) {
      log_.format("Tray: %v; running without an icon", connected.error());
      slots_.clear();
      bus_.reset();
    }
  }
  // Started as a task because this thread goes on into the loop, and after the block above, so
  // that the callback finds the connection settled and mu_ free.
  tasks_.start([ready = std::move(ready)](std::stop_token) { ready(); });
  loop();
}

// Exports both objects, takes the name and then registers it. It leaves clearing up after a
// failure to run(). sd-bus returns negative errno values, hence the -r in the errors.
[[nodiscard]] Result<void> StatusNotifierKit::connect() {
  sd_bus* opened = nullptr;
  if (int r = sd_bus_open_user(&opened); r < 0) return fail(posixError("session bus", -r));
  bus_.reset(opened);
  sd_bus_set_method_call_timeout(bus_.get(), kCallTimeoutMicroseconds);

  // Reused for three calls, so each slot has to be handed to slots_ before the next call
  // overwrites the pointer.
  sd_bus_slot* slot = nullptr;
  if (int r = sd_bus_add_object_vtable(bus_.get(), &slot, kItemPath, kItemInterface, kItemVtable, this);
      r < 0)
    return fail(posixError("export the item", -r));
  slots_.emplace_back(slot);
  if (int r = sd_bus_add_object_vtable(bus_.get(), &slot, kMenuPath, kMenuInterface, kMenuVtable, this);
      r < 0)
    return fail(posixError("export the menu", -r));
  slots_.emplace_back(slot);

  busName_ = itemBusName();
  if (int r = sd_bus_request_name(bus_.get(), busName_.c_str(), 0); r < 0)
    return fail(posixError(std::string("request the name ").append(busName_), -r));
  // A watcher that starts later (the desktop's panel restarting, say) learns of the item too.
  if (int r = sd_bus_add_match(bus_.get(), &slot, kWatcherAppears, onWatcherOwner, this); r < 0)
    return fail(posixError("watch for the watcher", -r));
  slots_.emplace_back(slot);
  // Comes after the name is taken, since the watcher is given that name, and after the match is
  // added, so that a watcher starting between the two steps is still noticed through its signal.
  registerWithWatcher();
  return {};
}

// Asynchronous, so that mu_ is not held while the watcher makes up its mind; the answer reaches
// onRegistered() in a later pass of sd_bus_process. Also used from within a handler when a new
// watcher turns up.
void StatusNotifierKit::registerWithWatcher() {
  // The call's slot floats: the bus frees it once the answer has been handled.
  int r = sd_bus_call_method_async(bus_.get(), nullptr, kWatcherName, kWatcherPath, kWatcherName,
                                   "RegisterStatusNotifierItem", onRegistered, this, "s", busName_.c_str());
  if (r < 0) log_.format("Tray: %v", posixError("register with the watcher", -r));
}

int StatusNotifierKit::onRegistered(sd_bus_message* reply, void* self, sd_bus_error*) {
  // Null for a normal reply. A missing watcher or a timed-out call arrives here as an error reply,
  // and is not fatal because onWatcherOwner() registers again.
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  if (error == nullptr) return 0;
  auto* kit = static_cast<StatusNotifierKit*>(self);
  std::string text = "no StatusNotifierWatcher took the icon (";
  text.append(error->message != nullptr ? error->message : error->name).append(")");
  if (!kit->quitting_) kit->log_.format("Tray: %s; it shows once a watcher starts", text);
  return 0;
}

int StatusNotifierKit::onWatcherOwner(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  auto* kit = static_cast<StatusNotifierKit*>(self);
  // An empty new owner means that the watcher has gone. When a panel restarts, the change from
  // ":1.40" to "" does nothing, and the one from "" to ":1.87" registers the item again.
  if (*newOwner != '\0' && !kit->quitting_) kit->registerWithWatcher();
  return 0;
}

// Decodes the image before taking mu_, so that the loop is not held up by it. An image that cannot
// be decoded leaves the previous icon in place.
void StatusNotifierKit::setIcon(std::span<const std::uint8_t> ico) {
  Result<std::vector<IconPixmap>> pixmaps = icoPixmaps(ico);
  if (!pixmaps) {
    log_.format("Tray: %v", pixmaps.error());
    return;
  }
  std::lock_guard lock(mu_);
  pixmaps_ = std::move(*pixmaps);
  // The signal carries no image: hosts answer it by reading IconPixmap, so the new pixmaps have to
  // be stored first.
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

// A separator takes a place in items_ like an entry: entry, separator, entry get the ids 0, 1 and
// 2. Its id is not handed out, and entryAt() refuses it.
void StatusNotifierKit::addSeparator() {
  std::lock_guard lock(mu_);
  append({TrayMenuItem::Kind::separator, ""});
}

// Clicks that arrive from now on are dropped by takeEvent(); one that was already taken is still
// carried out.
void StatusNotifierKit::disable(MenuEntry entry) {
  std::lock_guard lock(mu_);
  if (TrayMenuItem* item = entryAt(entry, "disable")) {
    item->enabled = false;
    layoutChanged();
  }
}

// A click does not move the tick by itself; it changes through check() and uncheck() alone.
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

// Takes effect from the next turn of the loop. With an empty handler, left clicks are counted and
// then dropped.
void StatusNotifierKit::setLeftClick(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  leftClick_ = std::move(handler);
}

// May be called from any thread and more than once; later calls return at once. It can wait for
// the bus daemon with mu_ held, up to the call timeout.
void StatusNotifierKit::quit() {
  std::function<void()> exit;
  {
    std::lock_guard lock(mu_);
    if (quitting_) return;
    // From here on layoutChanged() and emit() send nothing, and the next turn() ends the loop.
    quitting_ = true;
    if (bus_) {
      // Hosts drop the icon when its name goes; the objects go with their slots.
      if (int r = sd_bus_release_name(bus_.get(), busName_.c_str()); r < 0)
        log_.format("Tray: %v", posixError(std::string("release the name ").append(busName_), -r));
      slots_.clear();
      // The loop will not process the bus again, so whatever is still queued has to be written
      // now. The connection itself stays open, because the loop may be inside poll with its
      // descriptor; loop() closes it.
      sd_bus_flush(bus_.get());
    }
    exit = std::exchange(exit_, nullptr);
    wake();
  }
  // Called after mu_ is released, so that the callback can use the kit without deadlocking. The
  // exchange above leaves exit_ empty.
  if (exit) exit();
}

MenuEntry StatusNotifierKit::append(TrayMenuItem item) {
  items_.push_back(std::move(item));
  layoutChanged();
  return MenuEntry{static_cast<int>(items_.size()) - 1};
}

// Gives null, with a line in the log, for a negative id, one past the end or a separator: with 3
// items, id 3 is refused. The pointer holds only until the next append, which may move the items,
// so use it under the same lock.
TrayMenuItem* StatusNotifierKit::entryAt(MenuEntry entry, const char* operation) {
  if (entry.id < 0 || static_cast<std::size_t>(entry.id) >= items_.size() ||
      items_[static_cast<std::size_t>(entry.id)].type == TrayMenuItem::Kind::separator) {
    log_.format("Tray: %s: no menu entry %d", operation, entry.id);
    return nullptr;
  }
  return &items_[static_cast<std::size_t>(entry.id)];
}

// The revision rises even without a bus. The signal names the root as the changed parent, so hosts
// fetch the whole menu again, whatever changed.
void StatusNotifierKit::layoutChanged() {
  ++revision_;
  if (!bus_ || quitting_) return;
  if (int r = sd_bus_emit_signal(bus_.get(), kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision_,
                                 DbusMenuLayout::kRootId);
      r < 0) {
    log_.format("Tray: %v", posixError("announce the menu", -r));
    return;
  }
  wake();
}

// For signals without arguments. Without a bus it does nothing: the new value is stored by then
// and is simply not announced.
void StatusNotifierKit::emit(const char* path, const char* interface, const char* member) {
  if (!bus_ || quitting_) return;
  if (int r = sd_bus_emit_signal(bus_.get(), path, interface, member, ""); r < 0) {
    log_.format("Tray: %v", posixError(std::string("announce ").append(member), -r));
    return;
  }
  wake();
}

// There is no reconnecting: the loop goes on with the wake-up descriptor or the short interval
// alone, until quit(). Callers must not use bus_ afterwards without testing it again.
void StatusNotifierKit::loseBus(const Error& error) {
  log_.format("Tray: %v; running without an icon", error);
  slots_.clear();
  bus_.reset();
}

void StatusNotifierKit::wake() {
  // The loop may be waiting on the bus with a view of its queues from before this change.
  if (wakeUp_.get() < 0) return;
  // An eventfd takes exactly 8 bytes and adds them to its counter, so several wake-ups before the
  // next read count as one. A write refused because the counter is full loses nothing, as the
  // descriptor is readable already.
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wakeUp_.get(), &one, sizeof one);
}

// Overwrites all four output arguments unless it returns false, so loop() can reuse them from turn
// to turn.
bool StatusNotifierKit::turn(UserActions& actions, std::function<void()>& leftClick, std::vector<pollfd>& fds,
                             int& timeout) {
  std::lock_guard lock(mu_);
  if (quitting_) return false;
  // sd_bus_process handles a little at a time and returns a positive value while there may be
  // more. Stopping earlier could leave messages that sd-bus has already read from the socket, for
  // which poll would not wake.
  while (bus_) {
    int r = sd_bus_process(bus_.get(), nullptr);
    if (r < 0) loseBus(posixError("session bus", -r));
    if (r <= 0) break;
  }
  // Moved out under the lock, so that a click is handed over once.
  actions.clicks = std::exchange(pending_.clicks, {});
  actions.leftClicks = std::exchange(pending_.leftClicks, 0);
  leftClick = leftClick_;

  fds.clear();
  timeout = wakeUp_.get() < 0 ? kFallbackPollMilliseconds : -1;
  if (wakeUp_.get() >= 0) fds.push_back({wakeUp_.get(), POLLIN, 0});
  if (bus_) {
    // Asked after the queue is worked off, since handling messages queues replies and so changes
    // what the bus waits for.
    int events = sd_bus_get_events(bus_.get());
    int fd = sd_bus_get_fd(bus_.get());
    if (events < 0 || fd < 0) {
      loseBus(posixError("session bus", -(events < 0 ? events : fd)));
    } else {
      fds.push_back({fd, static_cast<short>(events), 0});
      int due = pollTimeout(bus_.get());
      // The shorter wait wins, with -1 as no limit: -1 and 20 give 20, 50 and 80 stay 50.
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
      // Handlers may have taken long or changed the menu, which makes fds and timeout stale, so a
      // fresh turn comes before waiting.
      continue;
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      log_.format("Tray: %v", posixError("wait for the session bus", errno));
      timeout = kFallbackPollMilliseconds;
    }
    // Reading resets the counter; otherwise poll would return at once from then on. The descriptor
    // does not block, so this is harmless when the bus ended the wait. A change made after the
    // read raises it again, and an earlier one is seen by the next turn.
    std::uint64_t count = 0;
    if (wakeUp_.get() >= 0) [[maybe_unused]]
      ssize_t drained = ::read(wakeUp_.get(), &count, sizeof count);
  }
  // poll no longer uses the descriptor, so the connection can go; under mu_, because setters on
  // other threads test bus_.
  std::lock_guard lock(mu_);
  bus_.reset();
}

// Runs on the loop's thread without mu_, so handlers may call the kit, but the bus goes unanswered
// until they return. Menu clicks go before left clicks, whichever came first.
void StatusNotifierKit::carryOut(const UserActions& actions, const std::function<void()>& leftClick) {
  for (MenuEntry entry : actions.clicks) offerClick(entry);
  for (int n = 0; leftClick && n < actions.leftClicks; ++n) leftClick();
}

int StatusNotifierKit::onActivate(sd_bus_message* call, void* self, sd_bus_error*) {
  // Just counted here, because the handler must not run under mu_; the host gets its reply without
  // waiting for it. Two calls within one turn run the handler twice.
  ++static_cast<StatusNotifierKit*>(self)->pending_.leftClicks;
  return sd_bus_reply_method_return(call, "");
}

int StatusNotifierKit::onIgnoredCall(sd_bus_message* call, void*, sd_bus_error*) {
  // The host opens the menu itself, from the Menu property; scrolling means nothing here.
  return sd_bus_reply_method_return(call, "");
}

// What no branch matches is written as ToolTip, so a property added to kItemVtable needs a branch
// of its own here.
int StatusNotifierKit::getItemProperty(sd_bus*, const char*, const char*, const char* property,
                                       sd_bus_message* reply, void* self, sd_bus_error*) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", kItemId);
  if (name == "Title") return sd_bus_message_append(reply, "s", kTitle);
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "IconPixmap") return writePixmaps(reply, kit->pixmaps_);
  if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
  // False, so that hosts send Activate on a left click instead of opening the menu.
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  // ToolTip: no icon of its own, the text as its title and no further description.
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "");
  if (r >= 0) r = writePixmaps(reply, {});
  if (r >= 0) r = sd_bus_message_append(reply, "ss", kit->tooltip_.c_str(), "");
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// As with the item, the last return stands for what is left, here Status.
int StatusNotifierKit::getMenuProperty(sd_bus*, const char*, const char*, const char* property,
                                       sd_bus_message* reply, void*, sd_bus_error*) {
  std::string_view name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  return sd_bus_message_append(reply, "s", "normal");
}

// Answers with the revision and the tree below the asked parent. Both are read under one hold of
// mu_, so the revision fits the items sent with it.
int StatusNotifierKit::onGetLayout(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  int parent = 0;
  int depth = 0;
  std::vector<std::string> names;
  int r = sd_bus_message_read(call, "ii", &parent, &depth);
  if (r >= 0) r = readStrings(call, names);
  if (r < 0) return r;
  DbusMenuLayout layout(kit->items_);
  if (!layout.knows(parent))
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", parent);

  sd_bus_message* answer = nullptr;
  if (r = sd_bus_message_new_method_return(call, &answer); r < 0) return r;
  // Owns the reply from here on, so that the early and failing returns release it too.
  BusMessage reply(answer);
  r = sd_bus_message_append(reply.get(), "u", kit->revision_);
  if (r >= 0) r = layout.writeNode(reply.get(), parent, depth, names);
  // A null bus means the one the message was made for; the null cookie says that no answer is
  // expected.
  if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
  return r;
}

int StatusNotifierKit::onGetGroupProperties(sd_bus_message* call, void* self, sd_bus_error*) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  std::vector<int> ids;
  std::vector<std::string> names;
  int r = readIds(call, ids);
  if (r >= 0) r = readStrings(call, names);
  if (r < 0) return r;
  DbusMenuLayout layout(kit->items_);
  // No ids asks for every item.
  if (ids.empty())
    for (std::size_t place = 0; place < kit->items_.size(); ++place)
      ids.push_back(static_cast<int>(place) + 1);

  sd_bus_message* answer = nullptr;
  if (r = sd_bus_message_new_method_return(call, &answer); r < 0) return r;
  BusMessage reply(answer);
  r = sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})");
  for (int id : ids) {
    if (r < 0) break;
    // Unknown ids are left out without failing the call: with 3 items, asking for 2 and 9 returns
    // item 2 alone.
    if (!layout.knows(id)) continue;
    r = sd_bus_message_open_container(reply.get(), 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply.get(), "i", id);
    if (r >= 0) r = layout.writeProperties(reply.get(), id, names);
    if (r >= 0) r = sd_bus_message_close_container(reply.get());
  }
  if (r >= 0) r = sd_bus_message_close_container(reply.get());
  if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
  return r;
}

int StatusNotifierKit::onGetProperty(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  int id = 0;
  const char* name = nullptr;
  if (int r = sd_bus_message_read(call, "is", &id, &name); r < 0) return r;
  DbusMenuLayout layout(kit->items_);
  sd_bus_message* answer = nullptr;
  if (int r = sd_bus_message_new_method_return(call, &answer); r < 0) return r;
  BusMessage reply(answer);
  // -ENOENT stands for an unknown id as well as an unknown property. The begun reply is then
  // dropped and an error sent in its place.
  int r = layout.knows(id) ? layout.writeProperty(reply.get(), id, name) : -ENOENT;
  if (r == -ENOENT)
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu item %d has no property %s", id, name);
  if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
  return r;
}

bool StatusNotifierKit::takeEvent(int id, const std::string& event) {
  DbusMenuLayout layout(items_);
  if (!layout.knows(id)) return false;
  const TrayMenuItem* item = layout.item(id);
  // Other events on a known id are accepted without effect, as are clicks on the root, a separator
  // or a disabled entry. The id is turned back into an index: menu item 3 is entry 2.
  if (event == "clicked" && item != nullptr && item->type != TrayMenuItem::Kind::separator && item->enabled)
    pending_.clicks.push_back(MenuEntry{id - 1});
  return true;
}

int StatusNotifierKit::onEvent(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  int id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(call, "is", &id, &event);
  // The event's data and timestamp are not used, but have to be passed over to reach the end of
  // the arguments.
  if (r >= 0) r = sd_bus_message_skip(call, "vu");
  if (r < 0) return r;
  if (!kit->takeEvent(id, event))
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
  return sd_bus_reply_method_return(call, "");
}

// An unknown id does not fail the group: the other events still count, and the unknown ids go back
// in the reply.
int StatusNotifierKit::onEventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  std::vector<std::int32_t> unknown;
  int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
  while (r >= 0) {
    // 0 means that no event is left, and the array is then closed below.
    if (r = sd_bus_message_enter_container(call, 'r', "isvu"); r <= 0) break;
    int id = 0;
    const char* event = nullptr;
    r = sd_bus_message_read(call, "is", &id, &event);
    if (r >= 0) r = sd_bus_message_skip(call, "vu");
    if (r >= 0) r = sd_bus_message_exit_container(call);
    if (r >= 0 && !kit->takeEvent(id, event)) unknown.push_back(id);
  }
  if (r >= 0) r = sd_bus_message_exit_container(call);
  if (r < 0) return r;

  sd_bus_message* answer = nullptr;
  if (r = sd_bus_message_new_method_return(call, &answer); r < 0) return r;
  BusMessage reply(answer);
  // The length is in bytes: two unknown ids make 8. With none, an empty array is sent.
  r = sd_bus_message_append_array(reply.get(), 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
  if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
  return r;
}

int StatusNotifierKit::onAboutToShow(sd_bus_message* call, void*, sd_bus_error*) {
  // The layout is always current: nothing needs updating before the menu shows.
  return sd_bus_reply_method_return(call, "b", 0);
}

int StatusNotifierKit::onAboutToShowGroup(sd_bus_message* call, void*, sd_bus_error*) {
  // The two zeros are array lengths, not ids: no menu needs an update, and no id is reported as
  // unknown.
  return sd_bus_reply_method_return(call, "aiai", 0, 0);
}

}  // namespace

// The kit keeps a reference to the log, which therefore has to outlive it.
std::unique_ptr<TrayKit> newStatusNotifierKit(LogSink& log) { return std::make_unique<StatusNotifierKit>(log); }

std::unique_ptr<TrayKit> newTrayKit(LogSink& log) { return newStatusNotifierKit(log); }
