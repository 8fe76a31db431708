#pragma once

#include <sys/types.h>

#include <string>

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
