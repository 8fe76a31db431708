#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_folder.h"

// A D-Bus session bus of the test's own: a dbus-daemon listening in a temporary folder, ended
// when the object goes.
class privateSessionBus {
 public:
  privateSessionBus();
  privateSessionBus(const privateSessionBus&) = delete;
  privateSessionBus& operator=(const privateSessionBus&) = delete;
  ~privateSessionBus();

  // The address for DBUS_SESSION_BUS_ADDRESS; empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  tempFolder dir_;
  pid_t daemon_ = -1;
  std::string address_;
};
