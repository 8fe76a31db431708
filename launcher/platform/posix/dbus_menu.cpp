// The kit's menu on the bus, over the D-Bus menu protocol; DbusMenuLayout writes what it sends.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_error.h"
#include "platform/posix/status_notifier_kit.h"

namespace {

// Appends the strings of an array to the vector. The read gives 0 at the array's end and a
// negative code on failure; both end the loop, but only the first goes on to leave the container,
// which must happen before the next argument can be read.
int readStrings(sd_bus_message* m, std::vector<std::string>& strings) {
  int r = sd_bus_message_enter_container(m, 'a', "s");
  while (r >= 0) {
    const char* text = nullptr;
    r = sd_bus_message_read(m, "s", &text);
    if (r <= 0) break;
    strings.emplace_back(text);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// The array comes as a pointer into the message with its size in bytes, so 12 bytes make 3 ids.
// They are copied out, and an empty array leaves ids empty.
int readIds(sd_bus_message* m, std::vector<int>& ids) {
  const void* data = nullptr;
  std::size_t size = 0;
  int r = sd_bus_message_read_array(m, 'i', &data, &size);
  if (r < 0) return r;
  const auto* first = static_cast<const std::int32_t*>(data);
  ids.assign(first, first + size / sizeof(std::int32_t));
  return r;
}

}  // namespace

// The type strings bind the handlers: each must read its arguments and append its reply in exactly
// these types and this order. The three properties share one getter, which tells them apart by
// name, and are constant, so sd-bus announces no changes to them.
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

// The revision grows even when there is no bus or the kit is quitting, so a later GetLayout still
// reports a new number. The signal names the root as the changed node, which makes the whole menu
// stale for the host.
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

// Status needs no test of its own: it is the one property of the table left after the other two.
int StatusNotifierKit::getMenuProperty(sd_bus*, const char*, const char*, const char* property,
                                       sd_bus_message* reply, void*, sd_bus_error*) {
  std::string_view name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  return sd_bus_message_append(reply, "s", "normal");
}

// Answers with the revision and then the node asked for. A negative code returned from here makes
// sd-bus send the caller an error in place of a reply.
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
  BusMessage reply(answer);
  r = sd_bus_message_append(reply.get(), "u", kit->revision_);
  if (r >= 0) r = layout.writeNode(reply.get(), parent, depth, names);
  // With no bus given, sd-bus sends on the one the message was made for.
  if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
  return r;
}

// Answers with one (id, properties) pair for each known id and leaves unknown ids out without an
// error. When the call names no ids, a menu of three items gives 1, 2 and 3; the root is not among
// them.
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
  // An array is opened with its element's full type, brackets included, but a struct with only the
  // types inside its brackets.
  r = sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})");
  for (int id : ids) {
    if (r < 0) break;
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

// An unknown id and a property that the node lacks both end up as -ENOENT, so one error answer
// covers them. The reply begun before that is not sent.
int StatusNotifierKit::onGetProperty(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  int id = 0;
  const char* name = nullptr;
  if (int r = sd_bus_message_read(call, "is", &id, &name); r < 0) return r;
  DbusMenuLayout layout(kit->items_);
  sd_bus_message* answer = nullptr;
  if (int r = sd_bus_message_new_method_return(call, &answer); r < 0) return r;
  BusMessage reply(answer);
  int r = layout.knows(id) ? layout.writeProperty(reply.get(), id, name) : -ENOENT;
  if (r == -ENOENT)
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu item %d has no property %s", id, name);
  if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
  return r;
}

// Returns whether the id exists, not whether the event did something: events other than clicks,
// and clicks on the root, a separator or a disabled item, are accepted and ignored. A click that
// counts is only queued, by place: id 3 becomes entry 2.
bool StatusNotifierKit::takeEvent(int id, const std::string& event) {
  DbusMenuLayout layout(items_);
  if (!layout.knows(id)) return false;
  const TrayMenuItem* item = layout.item(id);
  if (event == "clicked" && item != nullptr && item->type != TrayMenuItem::Kind::separator && item->enabled)
    pending_.clicks.push_back(MenuEntry{id - 1});
  return true;
}

int StatusNotifierKit::onEvent(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  int id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(call, "is", &id, &event);
  // The variant and the number after the event's name are not used, but have to be stepped over in
  // order.
  if (r >= 0) r = sd_bus_message_skip(call, "vu");
  if (r < 0) return r;
  if (!kit->takeEvent(id, event))
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
  return sd_bus_reply_method_return(call, "");
}

// Takes each event in turn and answers with the ids that were unknown: for ids 1, 9 and 2 in a
// menu of three items the answer is 9, and the other two events still count. If the message fails
// to read partway, clicks taken before that stay queued.
int StatusNotifierKit::onEventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
  auto* kit = static_cast<StatusNotifierKit*>(self);
  std::vector<std::int32_t> unknown;
  int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
  while (r >= 0) {
    // Gives 0 once the array has no more structs, which ends the loop without an error.
    if (r = sd_bus_message_enter_container(call, 'r', "isvu"); r <= 0) break;
    int id = 0;
    const char* event = nullptr;
    r = sd_bus_message_read(call, "is", &id, &event);
    if (r >= 0) r = sd_bus_message_skip(call, "vu");
    // Each struct must be left before the next can be entered.
    if (r >= 0) r = sd_bus_message_exit_container(call);
    if (r >= 0 && !kit->takeEvent(id, event)) unknown.push_back(id);
  }
  if (r >= 0) r = sd_bus_message_exit_container(call);
  if (r < 0) return r;

  sd_bus_message* answer = nullptr;
  if (r = sd_bus_message_new_method_return(call, &answer); r < 0) return r;
  BusMessage reply(answer);
  // The size is in bytes, not elements. With no unknown ids it is 0 and an empty array is sent, as
  // the reply's type still asks for one.
  r = sd_bus_message_append_array(reply.get(), 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
  if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
  return r;
}

int StatusNotifierKit::onAboutToShow(sd_bus_message* call, void*, sd_bus_error*) {
  // The layout is always current: nothing needs updating before the menu shows.
  return sd_bus_reply_method_return(call, "b", 0);
}

// Each 0 is the length of an array, so the reply is two empty arrays: no ids need an update and
// none are reported as unknown.
int StatusNotifierKit::onAboutToShowGroup(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "aiai", 0, 0);
}
