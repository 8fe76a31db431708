/*
 * Plays the desktop's notification service on a test's session bus. After start has published the
 * object and claimed the name, pump lets waiting calls reach onNotify, which records the arguments
 * and answers with an id. All of it runs on the thread that calls pump, so the record needs no
 * lock.
 */
#include "posix/notification_service.h"

#include "platform/posix/posix_error.h"
#include "posix/private_session_bus.h"

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

int readStrings(sd_bus_message* m, std::vector<std::string>& strings) {
  int r = sd_bus_message_enter_container(m, 'a', "s");
  while (r >= 0) {
    const char* text = nullptr;
    // A read gives 0 at the end of the array and a negative value on failure; both leave the loop,
    // but only the former goes on to close the container.
    if (r = sd_bus_message_read(m, "s", &text); r <= 0) break;
    strings.emplace_back(text);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

int readHintNames(sd_bus_message* m, std::vector<std::string>& names) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0) {
    if (r = sd_bus_message_enter_container(m, 'e', "sv"); r <= 0) break;
    const char* name = nullptr;
    r = sd_bus_message_read(m, "s", &name);
    if (r >= 0) names.emplace_back(name);
    // The value can be of any type and is not recorded, but it must be consumed before the entry
    // can be closed.
    if (r >= 0) r = sd_bus_message_skip(m, "v");
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

}  // namespace

NotificationService::NotificationService(const std::string& address) : bus_(connectToBus(address)) {}

[[nodiscard]] Result<void> NotificationService::start() {
  // Static because sd-bus keeps a pointer to the table for as long as the object is registered.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, 0),
      SD_BUS_VTABLE_END,
  };
  if (!bus_) return fail(Error{"no connection to the session bus"});
  sd_bus_slot* slot = nullptr;
  // The object is added before the name is claimed, so a call routed by the name always finds its
  // handler. The this pointer comes back as onNotify's self.
  if (int r = sd_bus_add_object_vtable(bus_.get(), &slot, kPath, kName, vtable, this); r < 0)
    return fail(posixError("notification object", -r));
  object_.reset(slot);
  if (int r = sd_bus_request_name(bus_.get(), kName, 0); r < 0)
    return fail(posixError("notification name", -r));
  return {};
}

[[nodiscard]] Result<void> NotificationService::stop() {
  // The release is a call of its own: it leaves only after the answers queued before it.
  if (int r = sd_bus_release_name(bus_.get(), kName); r < 0) return fail(posixError("release the name", -r));
  object_.reset();
  return {};
}

bool NotificationService::pump(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
  return pumpBus(bus_.get(), check, timeout);
}

int NotificationService::onNotify(sd_bus_message* call, void* self, sd_bus_error*) {
  Notification n;
  const char* appName = nullptr;
  const char* appIcon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  // The reads must follow the order of the signature, susss, as, a{sv}, i; after a failure the
  // remaining steps are skipped.
  int r = sd_bus_message_read(call, "susss", &appName, &n.replacesId, &appIcon, &summary, &body);
  if (r >= 0) r = readStrings(call, n.actions);
  if (r >= 0) r = readHintNames(call, n.hints);
  if (r >= 0) r = sd_bus_message_read(call, "i", &n.expireTimeout);
  if (r < 0) return r;
  // The texts belong to the message, so they are copied while it is alive, and only after the
  // check, since a failed read may leave them null.
  n.appName = appName;
  n.appIcon = appIcon;
  n.summary = summary;
  n.body = body;
  auto& received = static_cast<NotificationService*>(self)->received_;
  received.push_back(std::move(n));
  // The id is the count after adding, so the first call gets 1 and the next 2, even when a call
  // asks to replace an earlier notification.
  return sd_bus_reply_method_return(call, "u", static_cast<std::uint32_t>(received.size()));
}
