#pragma once

#include <compare>

// The handle of one entry of the tray menu, as the tray kit hands it out when the entry is added.
struct MenuEntry {
  int id = -1;

  auto operator<=>(const MenuEntry&) const = default;
};
