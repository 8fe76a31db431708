#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/posix/bus_handles.h"
#include "support/temp_folder.h"

// A D-Bus session bus of the test's own: a dbus-daemon listening in a temporary folder, ended
// when the object goes.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus();

  // The address for DBUS_SESSION_BUS_ADDRESS; empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  TempFolder dir_;
  pid_t daemon_ = -1;
  std::string address_;
};

// A client connection to the bus at address; empty when it cannot be made.
BusConnection connectToBus(const std::string& address);

// Handles what the connection received until check holds, for up to timeout; whether it held.
bool pumpBus(sd_bus* bus, const std::function<bool()>& check, std::chrono::milliseconds timeout);
