/*
 * Plays the desktop's side of the tray over one bus connection. Calls to the item block until an
 * answer or an error comes, and replies are unpacked container by container; a step runs only
 * while r is not negative, so the first error is the one reported. Signals and registrations take
 * another path: sd-bus hands them to the static callbacks, which append to the object's vectors
 * while pump processes the connection. A test therefore has to pump before it looks at those
 * vectors.
 */
#include "posix/tray_host.h"

#include <string_view>

#include "platform/posix/posix_error.h"
#include "posix/private_session_bus.h"

namespace {

// The error a call fills in, freed when it goes.
struct ReplyError {
  ReplyError() = default;
  // A copy would share the error's strings, and both destructors would free them.
  ReplyError(const ReplyError&) = delete;
  ReplyError& operator=(const ReplyError&) = delete;
  ~ReplyError() { sd_bus_error_free(&error); }

  sd_bus_error error = SD_BUS_ERROR_NULL;
};

// "<what>: <the error's D-Bus name>", or the system's text when the bus gave none.
Error callError(const char* what, const ReplyError& reply, int r) {
  // sd-bus returns errors as negative errno values, hence the changed sign. With a D-Bus error
  // set, the text becomes, for example, "Event: org.freedesktop.DBus.Error.InvalidArgs".
  if (!sd_bus_error_is_set(&reply.error)) return posixError(what, -r);
  std::string text = what;
  text.append(": ").append(reply.error.name);
  return Error{text};
}

// Reads one a{sv} entry into the row.
int readProperty(sd_bus_message* m, TrayHost::Row& row) {
  const char* key = nullptr;
  int r = sd_bus_message_read(m, "s", &key);
  if (r < 0) return r;
  std::string_view name = key;
  const char* text = nullptr;
  // sd-bus writes a "b" as a whole int, so a bool would be too small to read into.
  int flag = 0;
  if (name == "label" || name == "type" || name == "toggle-type") {
    r = sd_bus_message_read(m, "v", "s", &text);
    // text points into the message; the assignment copies it, so the row can outlive the reply.
    if (r >= 0) (name == "label" ? row.label : name == "type" ? row.type : row.toggleType) = text;
  } else if (name == "enabled") {
    r = sd_bus_message_read(m, "v", "b", &flag);
    row.enabled = flag != 0;
  } else if (name == "toggle-state") {
    r = sd_bus_message_read(m, "v", "i", &row.toggleState);
  } else {
    // The value has to be passed over even when it is not wanted, because the entry can only be
    // left at its end.
    r = sd_bus_message_skip(m, "v");
  }
  return r;
}

// Reads the id and property array that both GetLayout and GetGroupProperties use for an item. The
// caller has entered the surrounding struct and leaves it afterwards. Properties missing from the
// array keep the row's defaults, so an item sent without "enabled" reads as false.
int readNode(sd_bus_message* m, TrayHost::Row& row) {
  int r = sd_bus_message_read(m, "i", &row.id);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0) {
    // Entering gives a positive value for an entry, 0 at the array's end and a negative one on
    // error. The 0 ends the loop without counting as a failure, so the array is still left below.
    if (r = sd_bus_message_enter_container(m, 'e', "sv"); r <= 0) break;
    r = readProperty(m, row);
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

}  // namespace

TrayHost::TrayHost(const std::string& address) : bus_(connectToBus(address)) {
  sd_bus_slot* slot = nullptr;
  // The null sender accepts the signal from whichever service emits it. The callback keeps this
  // object's address, so the object must not move.
  if (bus_ && sd_bus_match_signal(bus_.get(), &slot, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                  onLayoutUpdated, this) >= 0)
    layoutMatch_.reset(slot);
}

[[nodiscard]] Result<void> TrayHost::startWatcher() {
  // sd-bus keeps a pointer to the table rather than a copy, so it must outlive the registration;
  // static sees to that.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, 0),
      SD_BUS_VTABLE_END,
  };
  sd_bus_slot* slot = nullptr;
  if (int r = sd_bus_add_object_vtable(bus_.get(), &slot, "/StatusNotifierWatcher",
                                       "org.kde.StatusNotifierWatcher", vtable, this);
      r < 0)
    return fail(posixError("watcher object", -r));
  watcher_.reset(slot);
  // The name comes after the object: whoever reacts to the name's appearance already finds the
  // method to call.
  if (int r = sd_bus_request_name(bus_.get(), "org.kde.StatusNotifierWatcher", 0); r < 0)
    return fail(posixError("watcher name", -r));
  return {};
}

bool TrayHost::pump(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
  return pumpBus(bus_.get(), check, timeout);
}

[[nodiscard]] Result<std::pair<std::uint32_t, std::vector<TrayHost::Row>>> TrayHost::layout(
    const std::string& service, const std::vector<std::string>& names) {
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_.get(), &call, service.c_str(), kMenuPath, kMenuInterface,
                                         "GetLayout");
  BusMessage request(call);
  // Parent 0 is the menu's root, and depth -1 asks for the whole tree below it.
  if (r >= 0) r = sd_bus_message_append(call, "ii", 0, -1);
  // The array is written even when names is empty, since the signature requires it; an empty one
  // asks for all properties.
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "s");
  for (const std::string& name : names)
    if (r >= 0) r = sd_bus_message_append(call, "s", name.c_str());
  if (r >= 0) r = sd_bus_message_close_container(call);
  if (r < 0) return fail(posixError("GetLayout", -r));

  ReplyError error;
  sd_bus_message* answer = nullptr;
  r = sd_bus_call(bus_.get(), call, 0, &error.error, &answer);
  BusMessage reply(answer);
  if (r < 0) return fail(callError("GetLayout", error, r));
  std::uint32_t revision = 0;
  std::vector<Row> rows;
  Row root;
  r = sd_bus_message_read(answer, "u", &revision);
  if (r >= 0) r = sd_bus_message_enter_container(answer, 'r', "ia{sv}av");
  // The root's row is not returned. Reading it moves the cursor on to the children, each a variant
  // around a struct of the same shape.
  if (r >= 0) r = readNode(answer, root);
  if (r >= 0) r = sd_bus_message_enter_container(answer, 'a', "v");
  while (r >= 0) {
    if (r = sd_bus_message_enter_container(answer, 'v', "(ia{sv}av)"); r <= 0) break;
    Row child;
    r = sd_bus_message_enter_container(answer, 'r', "ia{sv}av");
    if (r >= 0) r = readNode(answer, child);
    // Rows cover one level only, so a child's own children are passed over.
    if (r >= 0) r = sd_bus_message_skip(answer, "av");
    // The first exit leaves the struct, the second the variant around it.
    if (r >= 0) r = sd_bus_message_exit_container(answer);
    if (r >= 0) r = sd_bus_message_exit_container(answer);
    // A half-read child is added too, but then r is negative and the rows are discarded below.
    rows.push_back(child);
  }
  if (r < 0) return fail(posixError("GetLayout reply", -r));
  return std::pair{revision, rows};
}

[[nodiscard]] Result<std::vector<TrayHost::Row>> TrayHost::groupProperties(
    const std::string& service, const std::vector<int>& ids, const std::vector<std::string>& names) {
  std::vector<Row> rows;
  auto write = [&](sd_bus_message* m) {
    // The size is in bytes: the ids {3, 1} give 2 * 4 = 8. No ids give an empty array.
    int r = sd_bus_message_append_array(m, 'i', ids.data(), ids.size() * sizeof(int));
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    for (const std::string& name : names)
      if (r >= 0) r = sd_bus_message_append(m, "s", name.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  };
  // Fills rows while call still holds the reply. At the array's end r is 0, which call takes as
  // success.
  auto read = [&](sd_bus_message* m) {
    int r = sd_bus_message_enter_container(m, 'a', "(ia{sv})");
    while (r >= 0) {
      if (r = sd_bus_message_enter_container(m, 'r', "ia{sv}"); r <= 0) break;
      Row row;
      r = readNode(m, row);
      if (r >= 0) r = sd_bus_message_exit_container(m);
      rows.push_back(row);
    }
    return r;
  };
  Result<void> called = call(service, kMenuPath, kMenuInterface, "GetGroupProperties", write, read);
  if (!called) return fail(called.error());
  return rows;
}

[[nodiscard]] Result<void> TrayHost::event(const std::string& service, int id, const std::string& event) {
  ReplyError error;
  // The variant takes two arguments, its type "i" and its value 0; 0u then fills the "u".
  int r = sd_bus_call_method(bus_.get(), service.c_str(), kMenuPath, kMenuInterface, "Event", &error.error,
                             nullptr, "isvu", id, event.c_str(), "i", 0, 0u);
  Result<void> outcome;
  if (r < 0) outcome = fail(callError("Event", error, r));
  return outcome;
}

[[nodiscard]] Result<void> TrayHost::activate(const std::string& service) {
  ReplyError error;
  int r = sd_bus_call_method(bus_.get(), service.c_str(), kItemPath, kItemInterface, "Activate", &error.error,
                             nullptr, "ii", 10, 20);
  Result<void> outcome;
  if (r < 0) outcome = fail(callError("Activate", error, r));
  return outcome;
}

[[nodiscard]] Result<void> TrayHost::itemProperty(const std::string& service, const char* name,
                                                  const char* type,
                                                  const std::function<int(sd_bus_message*)>& read) {
  ReplyError error;
  sd_bus_message* answer = nullptr;
  int r = sd_bus_get_property(bus_.get(), service.c_str(), kItemPath, kItemInterface, name, &error.error,
                              &answer, type);
  BusMessage reply(answer);
  Result<void> outcome;
  if (r < 0) outcome = fail(callError(name, error, r));
  // The reader runs only after a successful call, and must copy any string it wants to keep, as
  // the pointers lead into the answer.
  if (outcome && (r = read(answer)) < 0) outcome = fail(posixError(name, -r));
  return outcome;
}

[[nodiscard]] Result<void> TrayHost::call(const std::string& service, const char* path, const char* interface,
                                          const char* member,
                                          const std::function<int(sd_bus_message*)>& write,
                                          const std::function<int(sd_bus_message*)>& read) {
  sd_bus_message* message = nullptr;
  int r = sd_bus_message_new_method_call(bus_.get(), &message, service.c_str(), path, interface, member);
  BusMessage request(message);
  // Without a writer the call goes out with no arguments; a writer's negative result ends it
  // before anything is sent.
  if (r >= 0 && write) r = write(message);
  if (r < 0) return fail(posixError(member, -r));

  ReplyError error;
  sd_bus_message* answer = nullptr;
  r = sd_bus_call(bus_.get(), message, 0, &error.error, &answer);
  BusMessage reply(answer);
  if (r < 0) return fail(callError(member, error, r));
  // The added " reply" tells an answer that could not be read from a call that failed.
  if (read && (r = read(answer)) < 0) return fail(posixError(std::string(member).append(" reply"), -r));
  return {};
}

bool TrayHost::nameHasOwner(const std::string& name) {
  sd_bus_message* answer = nullptr;
  int r = sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", nullptr, &answer, "s", name.c_str());
  BusMessage reply(answer);
  int owned = 0;
  // A failed call also gives false, so false alone does not prove that the name is free.
  return r >= 0 && sd_bus_message_read(answer, "b", &owned) >= 0 && owned != 0;
}

int TrayHost::onRegister(sd_bus_message* call, void* self, sd_bus_error*) {
  const char* service = nullptr;
  if (int r = sd_bus_message_read(call, "s", &service); r < 0) return r;
  // The string belongs to the message, so the vector stores a copy.
  static_cast<TrayHost*>(self)->registered_.emplace_back(service);
  return sd_bus_reply_method_return(call, "");
}

int TrayHost::onLayoutUpdated(sd_bus_message* signal, void* self, sd_bus_error*) {
  std::uint32_t revision = 0;
  int parent = 0;
  if (sd_bus_message_read(signal, "ui", &revision, &parent) >= 0)
    static_cast<TrayHost*>(self)->layoutUpdates_.push_back(revision);
  // A signal that cannot be read is dropped without an error.
  return 0;
}
