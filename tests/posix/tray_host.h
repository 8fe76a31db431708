#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/posix/bus_handles.h"

// Where a desktop's tray host finds an item's objects, under the item's own name.
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// The desktop's side of the tray, for tests: a connection to the test's session bus that can
// act as the StatusNotifierWatcher, reads the item's menu and sends the user's clicks. It runs
// on the test's thread: what arrives is handled while pump waits.
class TrayHost {
 public:
  // One item of the menu as GetLayout gives it; absent properties stay as here.
  struct Row {
    int id = -1;
    std::string label;
    std::string type;  // "separator" or empty
    bool enabled = false;
    std::string toggleType;
    int toggleState = -1;

    bool operator==(const Row&) const = default;
  };

  explicit TrayHost(const std::string& address);
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Takes the watcher's name and records each RegisterStatusNotifierItem.
  [[nodiscard]] Result<void> startWatcher();
  // The services that registered so far, as their argument named them.
  const std::vector<std::string>& registered() const { return registered_; }
  // The revisions of the LayoutUpdated signals heard so far.
  const std::vector<std::uint32_t>& layoutUpdates() const { return layoutUpdates_; }

  // Handles what arrives until the check holds, for up to the time.
  bool pump(const std::function<bool()>& check, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The menu under the root (revision and rows), with only the named properties when given.
  [[nodiscard]] Result<std::pair<std::uint32_t, std::vector<Row>>> layout(
      const std::string& service, const std::vector<std::string>& names = {});
  // The rows of the items with the ids (every item when none) as GetGroupProperties gives them,
  // with only the named properties when given.
  [[nodiscard]] Result<std::vector<Row>> groupProperties(const std::string& service,
                                                         const std::vector<int>& ids,
                                                         const std::vector<std::string>& names = {});
  [[nodiscard]] Result<void> event(const std::string& service, int id, const std::string& event);
  [[nodiscard]] Result<void> activate(const std::string& service);
  // A property of the item, read with the reader that its type needs.
  [[nodiscard]] Result<void> itemProperty(const std::string& service, const char* name, const char* type,
                                          const std::function<int(sd_bus_message*)>& read);
  // Any call: write appends its arguments and read takes the answer apart, each when given.
  [[nodiscard]] Result<void> call(const std::string& service, const char* path, const char* interface,
                                  const char* member, const std::function<int(sd_bus_message*)>& write,
                                  const std::function<int(sd_bus_message*)>& read = {});
  bool nameHasOwner(const std::string& name);

 private:
  static int onRegister(sd_bus_message* call, void* self, sd_bus_error* error);
  static int onLayoutUpdated(sd_bus_message* signal, void* self, sd_bus_error* error);

  BusConnection bus_;
  BusSlot watcher_;
  BusSlot layoutMatch_;
  std::vector<std::string> registered_;
  std::vector<std::uint32_t> layoutUpdates_;
};
