#pragma once

#include <systemd/sd-bus.h>

#include <memory>

// Frees sd-bus objects when their owner goes; a connection is flushed first, so that what was
// sent before reaches the bus.
struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

using BusConnection = std::unique_ptr<sd_bus, BusDeleter>;
using BusMessage = std::unique_ptr<sd_bus_message, BusDeleter>;
// An exported object, a match or a pending call: it ends when the slot goes.
using BusSlot = std::unique_ptr<sd_bus_slot, BusDeleter>;
