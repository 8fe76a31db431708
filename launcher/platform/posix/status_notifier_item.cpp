// The kit's StatusNotifierItem: the item object, its properties, and its registration with the
// desktop's StatusNotifierWatcher.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_error.h"
#include "platform/posix/status_notifier_kit.h"

namespace {

// Serves as both the destination and the interface of the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemId = "kelvarine-agent";
// The arg0 condition makes the bus deliver only owner changes of the watcher's name, not those of
// every client that comes or goes.
constexpr const char* kWatcherAppears =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

// The process id keeps the name distinct between processes: process 4242 asks for
// "org.kde.StatusNotifierItem-4242-1".
std::string itemBusName() {
  std::string name = "org.kde.StatusNotifierItem-";
  name.append(std::to_string(getpid())).append("-1");
  return name;
}

// Writes the pixmaps as an array of (width, height, bytes) structs. The first negative result
// skips all later steps and is returned; an empty vector still writes a valid array of length
// zero.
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

}  // namespace

// Each offset is 0, so every handler gets the kit pointer that exportObject registered. IconPixmap
// and ToolTip lack the constant flag because setIcon and setTooltip change them, announcing it
// with NewIcon and NewToolTip.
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

// Runs last in connect, once both objects are exported. Only a failure to get the name or to add
// the match is returned; a failed registration with the watcher is just logged, and the item stays
// on the bus.
[[nodiscard]] Result<void> StatusNotifierKit::registerItem() {
  busName_ = itemBusName();
  // With flags 0 the request neither queues nor replaces an owner, so a name already taken is an
  // error.
  if (int r = sd_bus_request_name(bus_.get(), busName_.c_str(), 0); r < 0)
    return fail(posixError(std::string("request the name ").append(busName_), -r));
  // A watcher that starts later (the desktop's panel restarting, say) learns of the item too.
  sd_bus_slot* slot = nullptr;
  // The match is in place before the first registration, so a watcher that starts between the two
  // steps is still noticed.
  if (int r = sd_bus_add_match(bus_.get(), &slot, kWatcherAppears, onWatcherOwner, this); r < 0)
    return fail(posixError("watch for the watcher", -r));
  // Holding the slot keeps the match alive; clearing slots_ ends it.
  slots_.emplace_back(slot);
  registerWithWatcher();
  return {};
}

// Does not wait for the watcher: the answer reaches onRegistered from a later turn of the loop.
void StatusNotifierKit::registerWithWatcher() {
  // The call's slot floats: the bus frees it once the answer has been handled.
  int r = sd_bus_call_method_async(bus_.get(), nullptr, kWatcherName, kWatcherPath, kWatcherName,
                                   "RegisterStatusNotifierItem", onRegistered, this, "s", busName_.c_str());
  if (r < 0) log_.format("Tray: %v", posixError("register with the watcher", -r));
}

int StatusNotifierKit::onRegistered(sd_bus_message* reply, void* self, sd_bus_error*) {
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  if (error == nullptr) return 0;
  auto* kit = static_cast<StatusNotifierKit*>(self);
  std::string text = "no StatusNotifierWatcher took the icon (";
  // A D-Bus error always has a name but may come without a message.
  text.append(error->message != nullptr ? error->message : error->name).append(")");
  if (!kit->quitting_) kit->log_.format("Tray: %s; it shows once a watcher starts", text);
  return 0;
}

// An empty new owner means that the watcher has left. Owners "" then ":1.42" lead to a
// registration, ":1.42" then "" to none.
int StatusNotifierKit::onWatcherOwner(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  // A signal that cannot be read is dropped here, before newOwner, possibly still null, is
  // dereferenced.
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  auto* kit = static_cast<StatusNotifierKit*>(self);
  if (*newOwner != '\0' && !kit->quitting_) kit->registerWithWatcher();
  return 0;
}

int StatusNotifierKit::onActivate(sd_bus_message* call, void* self, sd_bus_error*) {
  // Only counted here, because mu_ is held and the click handler may call back into the kit. The
  // loop takes the count after this turn and runs the handler that many times without the lock.
  ++static_cast<StatusNotifierKit*>(self)->pending_.leftClicks;
  return sd_bus_reply_method_return(call, "");
}

// The empty reply completes the call, so the host is not left waiting for an answer.
int StatusNotifierKit::onIgnoredCall(sd_bus_message* call, void*, sd_bus_error*) {
  // The host opens the menu itself, from the Menu property; scrolling means nothing here.
  return sd_bus_reply_method_return(call, "");
}

// One getter serves all eight properties; each branch must append exactly the type that
// kItemVtable declares for its name.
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
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  // ToolTip: no icon of its own, the text as its title and no further description.
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  // The fields follow the signature's order: icon name, pixmaps, title, description.
  if (r >= 0) r = sd_bus_message_append(reply, "s", "");
  if (r >= 0) r = writePixmaps(reply, {});
  if (r >= 0) r = sd_bus_message_append(reply, "ss", kit->tooltip_.c_str(), "");
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}
