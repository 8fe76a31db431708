// The Linux tray kit on a private session bus, with the test playing the desktop's watcher, tray
// host and notification service.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "base/tasks.h"
#include "core/fixed_values.h"
#include "core/launcher_log.h"
#include "platform/posix/status_notifier_kit.h"
#include "posix/env_override.h"
#include "posix/notification_service.h"
#include "posix/private_session_bus.h"
#include "posix/tray_host.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "tray/tray_icon.h"

using namespace std::chrono_literals;

namespace {

// The process log goes to a file of the test's, so that tests can read the kit's lines.
const std::filesystem::path& logPath() {
  static TempFolder dir;
  static const std::filesystem::path path = [] {
    std::filesystem::path file = dir / "launcher.log";
    std::filesystem::remove(file);
    EXPECT_TRUE(processLog().openFile(pathText(file), FixedValues{}.logLimit));
    return file;
  }();
  return path;
}

// The log's lines after the first skip ones, without their time stamps.
std::vector<std::string> logLinesAfter(std::size_t skip) {
  std::vector<std::string> lines = fileLines(logPath());
  std::vector<std::string> messages;
  for (std::size_t i = skip; i < lines.size(); ++i)
    messages.push_back(lines[i].substr(lines[i].find(' ', 11) + 1));
  return messages;
}

// The kit's lines about notifications that were not shown, after the first skip lines.
std::vector<std::string> notificationFailuresAfter(std::size_t skip) {
  std::vector<std::string> failures;
  for (const std::string& line : logLinesAfter(skip))
    if (line.starts_with("Tray: no notification shown")) failures.push_back(line);
  return failures;
}

std::string itemName() {
  std::string name = "org.kde.StatusNotifierItem-";
  name.append(std::to_string(getpid())).append("-1");
  return name;
}

// A variant's text, number or flag, as text.
int readVariantText(sd_bus_message* m, std::string& text) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  if (std::string_view(contents) == "s") {
    const char* value = nullptr;
    r = sd_bus_message_read(m, "v", "s", &value);
    if (r >= 0) text = value;
    return r;
  }
  std::int32_t value = 0;  // 'b', 'i' and 'u' are all read as 32 bits
  r = sd_bus_message_read(m, "v", contents, &value);
  if (r >= 0) text = std::to_string(value);
  return r;
}

// Runs a kit on its own thread against the session bus at the address, as main runs it.
class RunningKit {
 public:
  explicit RunningKit(const std::string& busAddress) : bus_("DBUS_SESSION_BUS_ADDRESS", busAddress) {
    logPath();
    runner_ = std::thread([this] { kit.run([this] { ready_.set_value(); }, [this] { ++exits; }); });
    ready = ready_.get_future().wait_for(10s) == std::future_status::ready;
  }
  RunningKit(const RunningKit&) = delete;
  RunningKit& operator=(const RunningKit&) = delete;
  ~RunningKit() {
    kit.quit();
    runner_.join();
  }

  // Declared before the thread that runs it, so that it outlives that thread.
  std::unique_ptr<TrayKit> owned = newStatusNotifierKit(processLog());
  TrayKit& kit = *owned;
  std::atomic<int> exits = 0;
  bool ready = false;

 private:
  EnvOverride bus_;
  std::promise<void> ready_;
  std::thread runner_;
};

class TrayKit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus.address().empty()) GTEST_FAIL() << "dbus-daemon did not start";
  }

  // A kit registered with the test's watcher.
  std::unique_ptr<RunningKit> registeredKit() {
    EXPECT_TRUE(host.startWatcher());
    auto running = std::make_unique<RunningKit>(bus.address());
    EXPECT_TRUE(running->ready);
    EXPECT_TRUE(host.pump([&] { return !host.registered().empty(); }));
    return running;
  }

  // Two calls of the host to the kit, after which the kit has handled every answer to what it
  // sent before them that the bus gives itself (to a call of a name that nobody owns) or that
  // reached the bus before them. The kit's answer to the first leaves behind its earlier calls,
  // and the bus answers those as it passes them on; the second comes to the kit behind that.
  void settle() {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(host.layout(itemName()));
  }

  PrivateSessionBus bus;
  TrayHost host{bus.address()};
};

TEST_F(TrayKit, RegistersWithTheWatcherUnderItsOwnNameAndLetsItGoOnQuit) {
  std::size_t logged = fileLines(logPath()).size();
  auto running = registeredKit();
  EXPECT_EQ(host.registered(), std::vector<std::string>{itemName()});
  EXPECT_TRUE(host.nameHasOwner(itemName()));

  running->kit.quit();
  // Gone before quit returned, not once the loop gets to it.
  EXPECT_FALSE(host.nameHasOwner(itemName()));
  EXPECT_EQ(running->exits, 1);
  running->kit.quit();
  EXPECT_EQ(running->exits, 1);
  EXPECT_EQ(logLinesAfter(logged), std::vector<std::string>{});
}

TEST_F(TrayKit, AWatcherThatStartsLaterIsToldOfTheItem) {
  std::size_t logged = fileLines(logPath()).size();
  RunningKit running(bus.address());
  ASSERT_TRUE(running.ready);
  ASSERT_TRUE(eventually([&] { return logLinesAfter(logged).size() == 1; }, 10s));
  std::vector<std::string> lines = logLinesAfter(logged);
  EXPECT_TRUE(lines[0].starts_with("Tray: no StatusNotifierWatcher")) << lines[0];

  ASSERT_TRUE(host.startWatcher());
  EXPECT_TRUE(host.pump([&] { return !host.registered().empty(); }));
  EXPECT_EQ(host.registered(), std::vector<std::string>{itemName()});
  EXPECT_EQ(logLinesAfter(logged).size(), 1u);
}

TEST_F(TrayKit, TheItemDescribesItselfAndShowsTheIconsBitmaps) {
  auto running = registeredKit();
  running->kit.setIcon(trayIcon());
  running->kit.setTooltip("Kelvarine Agent 2.3.4");

  struct TextCase {
    const char* property;
    const char* type;
    std::string expected;
  };
  for (const TextCase& c : {TextCase{"Category", "s", "ApplicationStatus"},
                            TextCase{"Id", "s", "kelvarine-agent"}, TextCase{"Title", "s", "Kelvarine Agent"},
                            TextCase{"Status", "s", "Active"}, TextCase{"Menu", "o", "/MenuBar"}}) {
    SCOPED_TRACE(c.property);
    std::string value;
    EXPECT_TRUE(host.itemProperty(itemName(), c.property, c.type, [&](sd_bus_message* m) {
      const char* text = nullptr;
      int r = sd_bus_message_read(m, c.type, &text);
      if (r >= 0) value = text;
      return r;
    }));
    EXPECT_EQ(value, c.expected);
  }

  int isMenu = -1;
  EXPECT_TRUE(host.itemProperty(itemName(), "ItemIsMenu", "b",
                                [&](sd_bus_message* m) { return sd_bus_message_read(m, "b", &isMenu); }));
  EXPECT_EQ(isMenu, 0);

  std::string tooltip;
  EXPECT_TRUE(host.itemProperty(itemName(), "ToolTip", "(sa(iiay)ss)", [&](sd_bus_message* m) {
    const char* title = nullptr;
    int r = sd_bus_message_enter_container(m, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_skip(m, "sa(iiay)");
    if (r >= 0) r = sd_bus_message_read(m, "s", &title);
    if (r >= 0) tooltip = title;
    return r;
  }));
  EXPECT_EQ(tooltip, "Kelvarine Agent 2.3.4");

  std::vector<std::pair<int, std::size_t>> images;
  EXPECT_TRUE(host.itemProperty(itemName(), "IconPixmap", "a(iiay)", [&](sd_bus_message* m) {
    int r = sd_bus_message_enter_container(m, 'a', "(iiay)");
    while (r >= 0) {
      if (r = sd_bus_message_enter_container(m, 'r', "iiay"); r <= 0) break;
      int width = 0;
      int height = 0;
      const void* bytes = nullptr;
      std::size_t size = 0;
      r = sd_bus_message_read(m, "ii", &width, &height);
      if (r >= 0) r = sd_bus_message_read_array(m, 'y', &bytes, &size);
      if (r >= 0) r = sd_bus_message_exit_container(m);
      EXPECT_EQ(width, height);
      images.emplace_back(width, size);
    }
    return r;
  }));
  // Every bitmap of the icon, the PNG left out; four bytes a pixel.
  EXPECT_EQ(images, (std::vector<std::pair<int, std::size_t>>{{128, 128 * 128 * 4},
                                                              {64, 64 * 64 * 4},
                                                              {48, 48 * 48 * 4},
                                                              {32, 32 * 32 * 4},
                                                              {24, 24 * 24 * 4},
                                                              {16, 16 * 16 * 4}}));
}

TEST_F(TrayKit, TheHostReadsTheMenuInOrder) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  kit.addEntry("Konsole öffnen");
  kit.addSeparator();
  kit.disable(kit.addEntry("Agent läuft"));
  kit.addCheckEntry("Mit Windows starten", true);
  kit.addCheckEntry("Log_Ordner", false);
  kit.addEntry("Beenden");

  auto layout = host.layout(itemName());
  ASSERT_TRUE(layout) << layout.error().text;
  using Row = TrayHost::Row;
  EXPECT_EQ(layout->second, (std::vector<Row>{
                                {1, "Konsole öffnen", "", true, "", -1},
                                {2, "", "separator", false, "", -1},
                                {3, "Agent läuft", "", false, "", -1},
                                {4, "Mit Windows starten", "", true, "checkmark", 1},
                                // An underscore would mark the access key; this one is shown.
                                {5, "Log__Ordner", "", true, "checkmark", 0},
                                {6, "Beenden", "", true, "", -1},
                            }));

  // Only the properties the host asks for.
  auto labels = host.layout(itemName(), {"label"});
  ASSERT_TRUE(labels) << labels.error().text;
  ASSERT_EQ(labels->second.size(), 6u);
  EXPECT_EQ(labels->second[3], (Row{4, "Mit Windows starten", "", false, "", -1}));
}

TEST_F(TrayKit, TheHostReadsSinglePropertiesOfTheMenuAndItsItems) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  kit.addEntry("Konsole öffnen");
  kit.addSeparator();
  kit.addCheckEntry("Autostart", true);

  // The menu object's own properties, then GetProperty of one item; no value means an error.
  struct PropertyCase {
    const char* name;
    int id;  // -1: the menu object
    std::optional<std::string> expected;
  };
  const PropertyCase cases[] = {
      {"Version", -1, "3"},
      {"TextDirection", -1, "ltr"},
      {"Status", -1, "normal"},
      {"children-display", 0, "submenu"},
      {"label", 1, "Konsole öffnen"},
      {"enabled", 1, "1"},
      {"type", 2, "separator"},
      {"toggle-type", 3, "checkmark"},
      {"toggle-state", 3, "1"},
      {"label", 2, std::nullopt},
      {"toggle-state", 1, std::nullopt},
      {"label", 4, std::nullopt},
      {"label", -2, std::nullopt},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.id));
    std::string value;
    auto read = [&](sd_bus_message* m) { return readVariantText(m, value); };
    bool ofMenu = c.id == -1;
    auto write = [&](sd_bus_message* m) {
      return ofMenu ? sd_bus_message_append(m, "ss", kMenuInterface, c.name)
                    : sd_bus_message_append(m, "is", c.id, c.name);
    };
    const char* interface = ofMenu ? "org.freedesktop.DBus.Properties" : kMenuInterface;
    const char* member = ofMenu ? "Get" : "GetProperty";
    Result<void> got = host.call(itemName(), kMenuPath, interface, member, write, read);
    if (c.expected) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(value, *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, "GetProperty: org.freedesktop.DBus.Error.InvalidArgs");
    }
  }
}

TEST_F(TrayKit, TheHostReadsTheItemsItNamesWithThePropertiesItNames) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  kit.addEntry("Konsole öffnen");
  kit.addSeparator();
  kit.disable(kit.addCheckEntry("Autostart", true));

  using Row = TrayHost::Row;
  const Row open{1, "Konsole öffnen", "", true, "", -1};
  const Row separator{2, "", "separator", false, "", -1};
  const Row autostart{3, "Autostart", "", false, "checkmark", 1};
  struct GroupCase {
    const char* name;
    std::vector<int> ids;
    std::vector<std::string> names;
    std::vector<Row> expected;
  };
  const GroupCase cases[] = {
      {"no ids: every item", {}, {}, {open, separator, autostart}},
      {"in the order asked", {3, 1}, {}, {autostart, open}},
      // The root has no property that a row shows, but it is there.
      {"unknown ids left out", {-1, 0, 4, 2}, {}, {Row{0, "", "", false, "", -1}, separator}},
      {"only the named properties",
       {1, 3},
       {"label", "toggle-state"},
       {Row{1, "Konsole öffnen", "", false, "", -1}, Row{3, "Autostart", "", false, "", 1}}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = host.groupProperties(itemName(), c.ids, c.names);
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(*rows, c.expected);
  }
}

TEST_F(TrayKit, EveryChangeToAnEntryIsAnnouncedAndShown) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  MenuEntry status = kit.addEntry("Agent startet");
  MenuEntry autostart = kit.addCheckEntry("Autostart", false);

  struct Change {
    const char* name;
    std::function<void()> apply;
    TrayHost::Row expected;
  };
  const Change changes[] = {
      {"retitle", [&] { kit.retitle(status, "Agent läuft"); }, {1, "Agent läuft", "", true, "", -1}},
      {"disable", [&] { kit.disable(status); }, {1, "Agent läuft", "", false, "", -1}},
      {"check", [&] { kit.check(autostart); }, {2, "Autostart", "", true, "checkmark", 1}},
      {"uncheck", [&] { kit.uncheck(autostart); }, {2, "Autostart", "", true, "checkmark", 0}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    auto before = host.layout(itemName());
    ASSERT_TRUE(before);
    c.apply();
    // Signals of the entries' additions may still be on their way; the change's comes last.
    ASSERT_TRUE(host.pump(
        [&] { return !host.layoutUpdates().empty() && host.layoutUpdates().back() > before->first; }));
    auto after = host.layout(itemName());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->first, host.layoutUpdates().back());
    EXPECT_EQ(after->second.at(static_cast<std::size_t>(c.expected.id) - 1), c.expected);
  }
}

TEST_F(TrayKit, AClickedEntryReachesOnlyATaskWaitingOnIt) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  MenuEntry open = kit.addEntry("Konsole öffnen");
  kit.addSeparator();
  MenuEntry status = kit.addEntry("Agent läuft");
  kit.disable(status);
  MenuEntry quit = kit.addEntry("Beenden");

  // Nobody waits: the click is dropped, not kept for the next task that waits.
  ASSERT_TRUE(host.event(itemName(), open.id + 1, "clicked"));
  host.pump([] { return false; }, 300ms);

  std::array waitedOn{open, status, quit};
  std::promise<std::optional<MenuEntry>> taken;
  std::future<std::optional<MenuEntry>> chosen = taken.get_future();
  // Stopped and joined when the test ends, also when it fails before the click.
  TaskGroup waiter;
  waiter.start([&](StopToken token) { taken.set_value(kit.waitForClick(waitedOn, token)); });
  // Clicks that give no signal: the disabled entry, the separator, an event that is not a click.
  ASSERT_TRUE(host.event(itemName(), status.id + 1, "clicked"));
  ASSERT_TRUE(host.event(itemName(), 2, "clicked"));
  ASSERT_TRUE(host.event(itemName(), quit.id + 1, "hovered"));
  host.pump([] { return false; }, 300ms);
  EXPECT_EQ(chosen.wait_for(0s), std::future_status::timeout);

  EXPECT_TRUE(eventually(
      [&] {
        EXPECT_TRUE(host.event(itemName(), quit.id + 1, "clicked"));
        return chosen.wait_for(100ms) == std::future_status::ready;
      },
      10s));
  EXPECT_EQ(chosen.get(), std::optional<MenuEntry>(quit));

  Result<void> unknown = host.event(itemName(), 99, "clicked");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "Event: org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(TrayKit, AGroupOfEventsActsAsSingleOnesAndNamesTheUnknownIds) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  MenuEntry open = kit.addEntry("Konsole öffnen");
  MenuEntry quit = kit.addEntry("Beenden");

  std::array waitedOn{open, quit};
  std::promise<std::optional<MenuEntry>> taken;
  std::future<std::optional<MenuEntry>> chosen = taken.get_future();
  // Stopped and joined when the test ends, also when it fails before the click.
  TaskGroup waiter;
  waiter.start([&](StopToken token) { taken.set_value(kit.waitForClick(waitedOn, token)); });
  struct Event {
    int id;
    const char* name;
  };
  // Only the last is a click on an entry; the unknown ids come back in the order sent.
  const Event events[] = {
      {99, "clicked"}, {open.id + 1, "hovered"}, {-1, "clicked"}, {quit.id + 1, "clicked"}};
  auto write = [&](sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, 'a', "(isvu)");
    for (const Event& e : events)
      if (r >= 0) r = sd_bus_message_append(m, "(isvu)", e.id, e.name, "i", 0, 0u);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  };
  std::vector<int> unknown;
  auto read = [&](sd_bus_message* m) {
    const void* data = nullptr;
    std::size_t size = 0;
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    const auto* first = static_cast<const int*>(data);
    if (r >= 0) unknown.assign(first, first + size / sizeof(int));
    return r;
  };
  // The task may not wait yet when the first group comes: it is sent until the click arrives.
  EXPECT_TRUE(eventually(
      [&] {
        EXPECT_TRUE(host.call(itemName(), kMenuPath, kMenuInterface, "EventGroup", write, read));
        return chosen.wait_for(100ms) == std::future_status::ready;
      },
      10s));
  EXPECT_EQ(chosen.get(), std::optional<MenuEntry>(quit));
  EXPECT_EQ(unknown, (std::vector<int>{99, -1}));
}

TEST_F(TrayKit, CallsThatNeedNothingDoneAreAnsweredAndNoneIsALeftClick) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  kit.addEntry("Konsole öffnen");
  std::atomic<int> leftClicks = 0;
  kit.setLeftClick([&] { ++leftClicks; });

  struct Call {
    const char* path;
    const char* interface;
    const char* member;
    std::function<int(sd_bus_message*)> write;
    std::function<int(sd_bus_message*)> read;
  };
  auto position = [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 10, 20); };
  const Call calls[] = {
      {kItemPath, kItemInterface, "ContextMenu", position, {}},
      {kItemPath, kItemInterface, "SecondaryActivate", position, {}},
      {kItemPath,
       kItemInterface,
       "Scroll",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "is", 120, "vertical"); },
       {}},
      // The layout is always current: the host need not fetch it again before it shows the menu.
      {kMenuPath, kMenuInterface, "AboutToShow",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 1); },
       [](sd_bus_message* m) {
         int update = -1;
         int r = sd_bus_message_read(m, "b", &update);
         EXPECT_EQ(update, 0);
         return r;
       }},
      {kMenuPath, kMenuInterface, "AboutToShowGroup",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "ai", 2, 0, 1); },
       [](sd_bus_message* m) {
         std::size_t sizes[2] = {1, 1};
         int r = 0;
         for (std::size_t& size : sizes) {
           const void* data = nullptr;
           if (r >= 0) r = sd_bus_message_read_array(m, 'i', &data, &size);
         }
         EXPECT_EQ(sizes[0], 0u);  // updates needed
         EXPECT_EQ(sizes[1], 0u);  // unknown ids
         return r;
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.member);
    Result<void> answered = host.call(itemName(), c.path, c.interface, c.member, c.write, c.read);
    EXPECT_TRUE(answered) << answered.error().text;
  }

  // The calls above were handled before this one, whose left click is the only one.
  ASSERT_TRUE(host.activate(itemName()));
  ASSERT_TRUE(eventually([&] { return leftClicks > 0; }, 10s));
  host.pump([] { return false; }, 300ms);
  EXPECT_EQ(leftClicks, 1);
}

TEST_F(TrayKit, ActivateIsTheLeftClickAndItsHandlerMayUseTheKit) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  MenuEntry status = kit.addEntry("Agent startet");
  EXPECT_TRUE(host.activate(itemName()));  // without a handler: nothing happens

  std::atomic<int> clicks = 0;
  std::atomic<std::thread::id> thread;
  kit.setLeftClick([&] {
    thread = std::this_thread::get_id();
    kit.retitle(status, "Konsole geöffnet");
    ++clicks;
  });
  ASSERT_TRUE(host.activate(itemName()));
  ASSERT_TRUE(eventually([&] { return clicks == 1; }, 10s));
  EXPECT_NE(thread.load(), std::this_thread::get_id());
  auto layout = host.layout(itemName());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->second.at(0).label, "Konsole geöffnet");
}

TEST_F(TrayKit, ANotificationReachesTheServiceAsSentAlsoWithoutATrayHost) {
  NotificationService service(bus.address());
  ASSERT_TRUE(service.start());
  std::size_t logged = fileLines(logPath()).size();
  RunningKit running(bus.address());
  ASSERT_TRUE(running.ready);

  struct NotifyCase {
    const char* name;
    std::string title;
    std::string text;
  };
  const NotifyCase cases[] = {
      {"plain", "Update installiert", "Kelvarine Agent 1.4.3 läuft."},
      {"any UTF-8, markup characters too", "Mise à jour annulée ↩", "Agent 1.4.2 · 😀 <b>a & b</b>"},
      {"no text", "Agent beendet", ""},
  };
  for (const NotifyCase& c : cases) running.kit.notify(c.title, c.text);
  // The calls wait on the bus until the service handles them; the kit meanwhile goes on.
  MenuEntry open = running.kit.addEntry("Konsole öffnen");
  auto layout = host.layout(itemName());
  ASSERT_TRUE(layout) << layout.error().text;
  ASSERT_EQ(layout->second.size(), 1u);
  EXPECT_EQ(layout->second[0].id, open.id + 1);

  ASSERT_TRUE(service.pump([&] { return service.received().size() == std::size(cases); }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const NotificationService::Notification& sent = service.received()[i];
    EXPECT_EQ(sent.appName, "Kelvarine Agent");
    EXPECT_EQ(sent.replacesId, 0u);
    EXPECT_EQ(sent.appIcon, "");
    EXPECT_EQ(sent.summary, cases[i].title);
    EXPECT_EQ(sent.body, cases[i].text);
    EXPECT_EQ(sent.actions, std::vector<std::string>{});
    EXPECT_EQ(sent.hints, std::vector<std::string>{});
    EXPECT_EQ(sent.expireTimeout, -1);  // as long as the server decides
  }
  // Every one was taken, also by the kit: its answers have reached the kit once the bus has let
  // the service's name go.
  ASSERT_TRUE(service.stop());
  settle();
  EXPECT_EQ(notificationFailuresAfter(logged), std::vector<std::string>{});
}

TEST_F(TrayKit, WithoutANotificationServiceTheKitGoesOnAndLogsTheFirstOfARowOfFailures) {
  auto running = registeredKit();
  ::TrayKit& kit = running->kit;
  std::size_t logged = fileLines(logPath()).size();
  kit.notify("Update installiert", "Kelvarine Agent 1.4.3");
  kit.notify("Update installiert", "Kelvarine Agent 1.4.4");
  kit.addEntry("Konsole öffnen");
  settle();
  auto layout = host.layout(itemName());
  ASSERT_TRUE(layout) << layout.error().text;
  EXPECT_EQ(layout->second.size(), 1u);
  std::vector<std::string> lines = logLinesAfter(logged);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Tray: no notification shown (")) << lines[0];
  EXPECT_NE(lines[0].find("org.freedesktop.Notifications"), std::string::npos) << lines[0];

  // A service that starts later shows the next one, which ends the row: the next failure is
  // logged again.
  NotificationService service(bus.address());
  ASSERT_TRUE(service.start());
  kit.notify("Agent neu gestartet", "");
  ASSERT_TRUE(service.pump([&] { return service.received().size() == 1; }));
  ASSERT_TRUE(service.stop());
  kit.notify("Agent neu gestartet", "");
  settle();
  EXPECT_EQ(notificationFailuresAfter(logged).size(), 2u);
}

TEST(TrayKitWithoutBus, LogsOnceAndRunsWithoutAnIcon) {
  TempFolder dir;
  std::size_t logged = fileLines(logPath()).size();
  std::string address = "unix:path=";
  address.append(pathText(dir / "no-bus"));
  auto running = std::make_unique<RunningKit>(address);
  ASSERT_TRUE(running->ready);
  ::TrayKit& kit = running->kit;
  MenuEntry entry = kit.addEntry("Konsole öffnen");
  kit.retitle(entry, "Agent läuft");
  kit.setIcon(trayIcon());
  kit.notify("Update installiert", "Kelvarine Agent 1.4.3");
  std::vector<std::string> lines = logLinesAfter(logged);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Tray: session bus: ")) << lines[0];

  kit.quit();
  EXPECT_EQ(running->exits, 1);
  running.reset();  // run has returned
}

}  // namespace
