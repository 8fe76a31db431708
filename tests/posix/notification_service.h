#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/posix/bus_handles.h"

// The desktop's notification service, for tests: a connection to the test's session bus that
// owns org.freedesktop.Notifications, records every Notify call and answers it with a new id.
// Like TrayHost it runs on the test's thread: a call waits on the bus until pump handles it.
class NotificationService {
 public:
  // The arguments of one Notify call.
  struct Notification {
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string appIcon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::vector<std::string> hints;  // the hints' names
    std::int32_t expireTimeout = 0;

    bool operator==(const Notification&) const = default;
  };

  explicit NotificationService(const std::string& address);
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // Takes the service's name; the bus routes Notify calls here from then on.
  [[nodiscard]] Result<void> start();
  // Lets the name go, after the answers to the calls handled so far.
  [[nodiscard]] Result<void> stop();

  const std::vector<Notification>& received() const { return received_; }

  // Handles what arrives until the check holds, for up to the time.
  bool pump(const std::function<bool()>& check, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  static int onNotify(sd_bus_message* call, void* self, sd_bus_error* error);

  BusConnection bus_;
  BusSlot object_;
  std::vector<Notification> received_;
};
