/*
 * Writes the tray menu into D-Bus messages as a tree of two levels, the root and its items. The
 * writing methods all take a node's content from propertiesOf, so a whole layout, a dictionary and
 * a single property agree on what the node has. Containers are closed in the reverse order of
 * their opening, and the first negative sd-bus code stops the writing and is returned.
 */
#include "platform/posix/dbus_menu_layout.h"

#include <algorithm>
#include <cerrno>

namespace {

// A property's value: a text (type 's'), a flag ('b') or a number ('i').
struct MenuProperty {
  const char* name;
  char type;
  std::string text;
  // Holds a flag too, as 0 or 1, because sd-bus takes a boolean argument as an int.
  int number = 0;
};

MenuProperty textProperty(const char* name, std::string text) { return {name, 's', std::move(text)}; }
MenuProperty flagProperty(const char* name, bool flag) { return {name, 'b', {}, flag ? 1 : 0}; }
MenuProperty numberProperty(const char* name, int number) { return {name, 'i', {}, number}; }

// What the host needs to draw the node; "enabled" and "visible" are sent even when true, their
// default, so that no host depends on knowing the defaults.
std::vector<MenuProperty> propertiesOf(const TrayMenuItem* item) {
  // No item means the root here, but item also gives null for an unknown id, which would then be
  // described as the root. Callers check knows first.
  if (item == nullptr) return {textProperty("children-display", "submenu")};
  if (item->type == TrayMenuItem::Kind::separator)
    return {textProperty("type", "separator"), flagProperty("visible", true)};
  std::vector<MenuProperty> properties{textProperty("label", menuLabel(item->title)),
                                       flagProperty("enabled", item->enabled), flagProperty("visible", true)};
  if (item->type == TrayMenuItem::Kind::checkEntry) {
    properties.push_back(textProperty("toggle-type", "checkmark"));
    properties.push_back(numberProperty("toggle-state", item->checked ? 1 : 0));
  }
  return properties;
}

bool wanted(const char* name, const std::vector<std::string>& names) {
  return names.empty() || std::ranges::find(names, name) != names.end();
}

// Flags and numbers share a call, since both are passed as an int; only the type text differs, and
// it must end in a null character.
int writeVariant(sd_bus_message* m, const MenuProperty& property) {
  if (property.type == 's') return sd_bus_message_append(m, "v", "s", property.text.c_str());
  const char type[] = {property.type, '\0'};
  return sd_bus_message_append(m, "v", type, property.number);
}

}  // namespace

// With three items, ids 0 to 3 are known.
bool DbusMenuLayout::knows(int id) const {
  return id == kRootId || (id > 0 && static_cast<std::size_t>(id) <= items_.size());
}

const TrayMenuItem* DbusMenuLayout::item(int id) const {
  if (id == kRootId || !knows(id)) return nullptr;
  return &items_[static_cast<std::size_t>(id) - 1];
}

// Only the root has children, so the recursion goes one level down whatever the depth: 1 reaches
// the items with 0, and -1 reaches them with -2. Every node still writes its array of children,
// empty for an item, because the node's type requires it.
int DbusMenuLayout::writeNode(sd_bus_message* m, int id, int depth,
                              const std::vector<std::string>& names) const {
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(m, "i", id);
  if (r >= 0) r = writeProperties(m, id, names);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
  if (id == kRootId && depth != 0) {
    for (std::size_t place = 0; r >= 0 && place < items_.size(); ++place) {
      r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
      if (r >= 0) r = writeNode(m, static_cast<int>(place) + 1, depth - 1, names);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// When no property matches the names, the result is an empty dictionary, not an error.
int DbusMenuLayout::writeProperties(sd_bus_message* m, int id, const std::vector<std::string>& names) const {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const MenuProperty& property : propertiesOf(item(id))) {
    if (r < 0) break;
    if (!wanted(property.name, names)) continue;
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", property.name);
    if (r >= 0) r = writeVariant(m, property);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Nothing is written to the message when the name is not found.
int DbusMenuLayout::writeProperty(sd_bus_message* m, int id, const std::string& name) const {
  for (const MenuProperty& property : propertiesOf(item(id)))
    if (name == property.name) return writeVariant(m, property);
  return -ENOENT;
}

std::string menuLabel(const std::string& title) {
  std::string label;
  for (char c : title) {
    label.push_back(c);
    // "log_file" becomes "log__file".
    if (c == '_') label.push_back('_');
  }
  return label;
}
