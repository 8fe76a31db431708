#pragma once

#include <systemd/sd-bus.h>

#include <span>
#include <string>
#include <vector>

// One row of the tray menu as the kit keeps it.
struct TrayMenuItem {
  enum class Kind { entry, checkEntry, separator };

  Kind type = Kind::entry;
  std::string title;
  bool enabled = true;
  bool checked = false;
};

// The menu as a desktop's tray host reads it over D-Bus: the root, id 0, holds the items, and
// the item at place i in the menu has id i + 1.
class DbusMenuLayout {
 public:
  static constexpr int kRootId = 0;

  explicit DbusMenuLayout(std::span<const TrayMenuItem> items) : items_(items) {}

  // Whether the id names the root or an item.
  bool knows(int id) const;
  // The item with this id, or none for the root and unknown ids.
  const TrayMenuItem* item(int id) const;

  // The node (ia{sv}av) for the id, its children included while depth is not 0 (-1: all). Only
  // the named properties are written, all when names is empty. Returns sd-bus's code.
  int writeNode(sd_bus_message* m, int id, int depth, const std::vector<std::string>& names) const;
  // The id's properties as a{sv}.
  int writeProperties(sd_bus_message* m, int id, const std::vector<std::string>& names) const;
  // One property as a variant; -ENOENT when the node has no such property.
  int writeProperty(sd_bus_message* m, int id, const std::string& name) const;

 private:
  std::span<const TrayMenuItem> items_;
};

// The title as a menu label: an underscore marks the access key there, so a literal one is
// doubled.
std::string menuLabel(const std::string& title);
