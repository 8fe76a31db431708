// The Windows tray kit on its hidden window under Wine, with a recording stand-in for the
// notification area, the popup menu's own loop and the end of the process.
#include "platform/win32/windows_tray_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "base/tasks.h"
#include "core/fixed_values.h"
#include "core/launcher_log.h"
#include "platform/win32/ico_images.h"
#include "platform/win32/wide.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "tray/tray_icon.h"

using namespace std::chrono_literals;

namespace {

// The kit's lines in the process log, which goes to a file of the test's.
std::size_t loggedLines(const std::string& part) {
  static TempFolder dir;
  static const std::filesystem::path path = [] {
    std::filesystem::path file = dir / "launcher.log";
    std::filesystem::remove(file);
    EXPECT_TRUE(processLog().openFile(pathText(file), FixedValues{}.logLimit));
    return file;
  }();
  std::size_t count = 0;
  for (const std::string& line : fileLines(path))
    if (line.find(part) != std::string::npos) ++count;
  return count;
}

int iconWidth(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return -1;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// Stands in for the notification area, the popup menu and the end of the process, and records
// what the kit asked of them in order: "add", "version", "modify", "balloon" (a modify that
// shows one), "delete", "menu", "end 0"; the callbacks of the tests add "exit" and "left".
struct ShellRecord {
  struct Shown {
    std::wstring tip;
    int iconWidth = 0;  // 0: no icon
  };
  // A balloon's request as sent.
  struct Balloon {
    HWND window;
    UINT id;
    UINT flags;
    std::wstring title;
    std::wstring text;
    DWORD infoFlags;
  };

  std::mutex mu;
  std::vector<std::string> events;
  std::vector<Shown> icons;  // what every add and modify showed
  std::vector<Balloon> balloons;
  int balloonsRefused = 0;  // the next balloons fail
  POINT menuAt{};
  int addsRefused = 0;  // the first adds fail, as before the taskbar is there
  bool versionAccepted = true;
  UINT choice = 0;                        // what the user chooses from the popup menu
  std::function<void(HWND)> whileAdding;  // once, during the next add that succeeds

  void record(std::string event) {
    std::lock_guard lock(mu);
    events.push_back(std::move(event));
  }

  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return std::exchange(events, {});
  }

  BOOL notify(DWORD message, const NOTIFYICONDATAW& data) {
    std::lock_guard lock(mu);
    switch (message) {
      case NIM_ADD:
        events.push_back("add");
        if (addsRefused > 0) {
          --addsRefused;
          return FALSE;
        }
        break;
      case NIM_MODIFY:
        if ((data.uFlags & NIF_INFO) != 0) {
          events.push_back("balloon");
          balloons.push_back(
              {data.hWnd, data.uID, data.uFlags, data.szInfoTitle, data.szInfo, data.dwInfoFlags});
          if (balloonsRefused > 0) {
            --balloonsRefused;
            return FALSE;
          }
          return TRUE;
        }
        events.push_back("modify");
        break;
      case NIM_SETVERSION:
        events.push_back("version");
        return versionAccepted && data.uVersion == NOTIFYICON_VERSION_4;
      case NIM_DELETE:
        events.push_back("delete");
        return data.uID == kTrayIconId;
    }
    icons.push_back({data.szTip, (data.uFlags & NIF_ICON) != 0 ? iconWidth(data.hIcon) : 0});
    return data.uCallbackMessage == kTrayIconEvent && data.uID == kTrayIconId;
  }

  TrayShell shell() {
    return {
        .notifyIcon =
            [this](DWORD message, const NOTIFYICONDATAW& data) {
              BOOL done = notify(message, data);
              // What reaches the window while the call waits for the taskbar.
              if (message == NIM_ADD && done && whileAdding) std::exchange(whileAdding, {})(data.hWnd);
              return done;
            },
        .trackMenu =
            [this](HMENU, HWND, POINT at) {
              std::lock_guard lock(mu);
              events.push_back("menu");
              menuAt = at;
              return choice;
            },
        .endProcess = [this](int code) { record("end " + std::to_string(code)); },
    };
  }
};

// The kit runs on a thread of its own, as on the main thread of the launcher; the test sends
// its window the messages that the shell and the menu would.
class WindowsTrayKit : public testing::Test {
 public:
  void TearDown() override { stop(); }

  // Runs the kit and waits until ready has built the menu and the loop has added it.
  void start(std::function<void(TrayKit&)> build = [](TrayKit&) {}) {
    kit_ = std::make_shared<::WindowsTrayKit>(processLog(), shell.shell());
    auto built = std::make_shared<std::promise<void>>();
    std::future<void> done = built->get_future();
    loop_ = std::thread([this, build, built] {
      kit_->run(
          [this, build, built] {
            build(*kit_);
            built->set_value();
          },
          [this] { shell.record("exit"); });
    });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    window = kit_->window();
    ASSERT_NE(window, nullptr);
    flush();
  }

  void stop() {
    if (!loop_.joinable()) return;
    kit_->quit();
    loop_.join();
  }

  // Waits for the loop that something other than quit ends.
  void awaitEnd() { loop_.join(); }

  // Carries out what other tasks queued for the loop, before the test looks at the menu.
  void flush() { SendMessageW(window, kTrayQueuedWork, 0, 0); }

  void iconEvent(UINT event, POINT at = {10, 20}) {
    SendMessageW(window, kTrayIconEvent, MAKEWPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)),
                 MAKELPARAM(event, kTrayIconId));
  }

  void choose(MenuEntry entry) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.id, 0), 0); }

  // A task that waits for a click on the entries; a test that ends before the click stops it,
  // and it gives an entry of no menu then.
  std::future<MenuEntry> waiter(std::vector<MenuEntry> entries) {
    auto chosen = std::make_shared<std::promise<MenuEntry>>();
    std::future<MenuEntry> future = chosen->get_future();
    waiters_.start([kit = kit_, entries, chosen](StopToken token) {
      chosen->set_value(kit->waitForClick(entries, token).value_or(MenuEntry{}));
    });
    return future;
  }

  // Repeats the click until the waiting task has taken one.
  MenuEntry clickUntilTaken(std::future<MenuEntry>& waiting, const std::function<void()>& click) {
    bool taken = eventually(
        [&] {
          click();
          return waiting.wait_for(5ms) == std::future_status::ready;
        },
        10s);
    EXPECT_TRUE(taken);
    return taken ? waiting.get() : MenuEntry{};
  }

  struct Item {
    UINT type;
    std::wstring title;
    UINT state;
  };

  std::vector<Item> menuItems() {
    std::vector<Item> items;
    HMENU menu = kit_->menu();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t title[64] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
      info.dwTypeData = title;
      info.cch = std::size(title);
      EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
      items.push_back({info.fType, title, info.fState & (MFS_CHECKED | MFS_GRAYED)});
    }
    return items;
  }

  UINT stateOf(MenuEntry entry) {
    return GetMenuState(kit_->menu(), static_cast<UINT>(entry.id), MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED);
  }

  std::wstring titleOf(MenuEntry entry) {
    wchar_t title[64] = {};
    GetMenuStringW(kit_->menu(), static_cast<UINT>(entry.id), title, std::size(title), MF_BYCOMMAND);
    return title;
  }

  ShellRecord shell;
  HWND window = nullptr;
  std::shared_ptr<::WindowsTrayKit> kit_;
  TaskGroup waiters_;  // declared after the kit: the waiters end before it goes

 private:
  std::thread loop_;
};

TEST_F(WindowsTrayKit, TheMenuHoldsTheEntriesInTheOrderAdded) {
  start([](TrayKit& kit) {
    kit.addEntry("Open & look");
    kit.addSeparator();
    kit.addCheckEntry("Start with Windows", true);
    kit.addCheckEntry("Keep awake", false);
    kit.addEntry("Grüße 😀");
  });
  std::vector<Item> items = menuItems();
  std::vector<Item> expected = {
      {MFT_STRING, L"Open && look", 0},                  // shown as written, with no underlined letter
      {MFT_SEPARATOR, L"", 0},                           //
      {MFT_STRING, L"Start with Windows", MFS_CHECKED},  //
      {MFT_STRING, L"Keep awake", 0},                    //
      {MFT_STRING, L"Gr\u00fc\u00dfe \U0001F600", 0},
  };
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].type, expected[i].type);
    if (expected[i].type != MFT_SEPARATOR) {
      EXPECT_EQ(items[i].title, expected[i].title);
    }
    EXPECT_EQ(items[i].state, expected[i].state);
  }
}

TEST_F(WindowsTrayKit, ChangesFromOtherTasksShowInTheMenu) {
  struct Change {
    const char* name;
    std::function<void(TrayKit&, MenuEntry)> apply;
    UINT state;
    std::wstring title;
  } cases[] = {
      {"disable", [](TrayKit& kit, MenuEntry e) { kit.disable(e); }, MF_GRAYED, L"Entry"},
      {"check", [](TrayKit& kit, MenuEntry e) { kit.check(e); }, MF_CHECKED, L"Entry"},
      {"check, uncheck",
       [](TrayKit& kit, MenuEntry e) {
         kit.check(e);
         kit.uncheck(e);
       },
       0, L"Entry"},
      {"retitle", [](TrayKit& kit, MenuEntry e) { kit.retitle(e, "Läuft: a&b"); }, 0, L"L\u00e4uft: a&&b"},
      {"retitle twice",
       [](TrayKit& kit, MenuEntry e) {
         kit.retitle(e, "first");
         kit.retitle(e, "second");
       },
       0, L"second"},
  };
  std::vector<MenuEntry> entries;
  start([&](TrayKit& kit) {
    for (std::size_t i = 0; i < std::size(cases); ++i) entries.push_back(kit.addEntry("Entry"));
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) cases[i].apply(*kit_, entries[i]);
  flush();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(stateOf(entries[i]), cases[i].state);
    EXPECT_EQ(titleOf(entries[i]), cases[i].title);
  }
}

TEST_F(WindowsTrayKit, CallersNeverWaitForABusyLoop) {
  // The left-click handler holds the loop, as a slow browser start would.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  MenuEntry status;
  start([&](TrayKit& kit) {
    status = kit.addEntry("Status");
    kit.setLeftClick([&entered, released] {
      entered.set_value();
      released.wait();
    });
  });
  PostMessageW(window, kTrayIconEvent, 0, MAKELPARAM(NIN_SELECT, kTrayIconId));
  ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);

  auto calls = std::async(std::launch::async, [&] {
    kit_->retitle(status, "Agent running");
    kit_->disable(status);
    kit_->setTooltip("busy");
    kit_->addEntry("More");
  });
  bool returned = calls.wait_for(10s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(returned);
  calls.wait();
  flush();
  EXPECT_EQ(titleOf(status), L"Agent running");
  EXPECT_EQ(GetMenuItemCount(kit_->menu()), 2);
}

TEST_F(WindowsTrayKit, AChosenEntryReachesTheTaskWaitingOnIt) {
  struct Way {
    const char* name;
    std::function<void(WindowsTrayKit&, MenuEntry)> choose;
  } ways[] = {
      {"command", [](WindowsTrayKit& t, MenuEntry e) { t.choose(e); }},
      {"popup menu",
       [](WindowsTrayKit& t, MenuEntry e) {
         {
           std::lock_guard lock(t.shell.mu);
           t.shell.choice = static_cast<UINT>(e.id);
         }
         t.iconEvent(WM_CONTEXTMENU);
       }},
  };
  MenuEntry first;
  MenuEntry second;
  start([&](TrayKit& kit) {
    first = kit.addEntry("First");
    second = kit.addEntry("Second");
  });
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    auto waiting = waiter({first, second});
    EXPECT_EQ(clickUntilTaken(waiting, [&] { w.choose(*this, second); }), second);
  }
}

TEST_F(WindowsTrayKit, ClicksThatNoTaskWaitsForOrOnDisabledEntriesAreDropped) {
  MenuEntry early;
  MenuEntry wanted;
  MenuEntry greyed;
  start([&](TrayKit& kit) {
    early = kit.addEntry("Early");
    wanted = kit.addEntry("Wanted");
    greyed = kit.addEntry("Greyed");
    kit.disable(greyed);
  });
  // Nobody waits: this click must not be kept for the task that waits next.
  choose(early);
  auto waiting = waiter({early, wanted, greyed});
  // Time for the task to wait, so that the click on the greyed entry comes while it does.
  std::this_thread::sleep_for(100ms);
  MenuEntry taken = clickUntilTaken(waiting, [&] {
    choose(greyed);
    choose(MenuEntry{999});
    choose(wanted);
  });
  EXPECT_EQ(taken, wanted);
}

TEST_F(WindowsTrayKit, IconClicksOpenTheMenuOrCallTheLeftClickHandler) {
  struct IconCase {
    const char* name;
    bool versionAccepted;
    UINT event;
    bool leftHandler;
    std::vector<std::string> events;
    POINT at = {10, 20};
  } cases[] = {
      {"left click", true, NIN_SELECT, true, {"left"}},
      {"left click without handler", true, NIN_SELECT, false, {"menu"}},
      {"keyboard select", true, NIN_KEYSELECT, true, {"left"}},
      {"right click", true, WM_CONTEXTMENU, true, {"menu"}},
      {"right click left of the main screen", true, WM_CONTEXTMENU, true, {"menu"}, {-300, 40}},
      // Version 4 still sends the plain mouse messages; acting on them too would act twice.
      {"button up, version 4", true, WM_LBUTTONUP, true, {}},
      {"right button up, version 4", true, WM_RBUTTONUP, true, {}},
      {"left button up, old shell", false, WM_LBUTTONUP, true, {"left"}},
      {"right button up, old shell", false, WM_RBUTTONUP, true, {"menu"}},
      {"select, old shell", false, NIN_SELECT, true, {}},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.name);
    shell.versionAccepted = c.versionAccepted;
    start([&](TrayKit& kit) {
      kit.addEntry("Entry");
      if (c.leftHandler) kit.setLeftClick([this] { shell.record("left"); });
    });
    shell.taken();
    iconEvent(c.event, c.at);
    EXPECT_EQ(shell.taken(), c.events);
    if (c.versionAccepted && c.events == std::vector<std::string>{"menu"}) {
      EXPECT_EQ(shell.menuAt.x, c.at.x);
      EXPECT_EQ(shell.menuAt.y, c.at.y);
    }
    stop();
  }
}

TEST_F(WindowsTrayKit, TheIconShowsTheSmallIconSizeAndTheTooltip) {
  std::string tooltip = "Kelvarine Agent ";
  tooltip.append(200, 'x');
  start([&](TrayKit& kit) {
    kit.setIcon(trayIcon());
    kit.setTooltip(tooltip);
  });
  ASSERT_FALSE(shell.icons.empty());
  EXPECT_EQ(shell.icons.back().iconWidth, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(shell.icons.back().tip, tooltipText(std::wstring(tooltip.begin(), tooltip.end())));
  EXPECT_EQ(shell.icons.back().tip.size(), 127u);

  // A broken ICO changes nothing: the icon shown stays.
  shell.taken();
  const std::uint8_t broken[] = {0, 0, 1, 0, 1, 0, 16, 16};
  kit_->setIcon(broken);
  flush();
  EXPECT_EQ(shell.taken(), std::vector<std::string>{});
}

TEST_F(WindowsTrayKit, TheIconIsAddedAgainWhenTheTaskbarIsThereAgain) {
  struct TaskbarCase {
    const char* name;
    int addsRefused;  // the start tries three times: run, setIcon and setTooltip
    std::function<void(WindowsTrayKit&)> then;
    std::vector<std::string> events;
  } cases[] = {
      {"taskbar restarted",
       0,
       [](WindowsTrayKit& t) { SendMessageW(t.window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); },
       {"add", "version"}},
      {"no taskbar at the start, then a new tooltip",
       3,
       [](WindowsTrayKit& t) {
         t.kit_->setTooltip("Tip");
         t.flush();
       },
       {"add", "version"}},
      {"no taskbar at the start, then the taskbar",
       3,
       [](WindowsTrayKit& t) { SendMessageW(t.window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); },
       {"add", "version"}},
  };
  for (const TaskbarCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t refusalsBefore = loggedLines("NIM_ADD");
    shell.addsRefused = c.addsRefused;
    start([](TrayKit& kit) {
      kit.setIcon(trayIcon());
      kit.setTooltip("Tip");
    });
    shell.taken();
    c.then(*this);
    EXPECT_EQ(shell.taken(), c.events);
    ASSERT_FALSE(shell.icons.empty());
    EXPECT_EQ(shell.icons.back().tip, L"Tip");
    EXPECT_EQ(shell.icons.back().iconWidth, GetSystemMetrics(SM_CXSMICON));
    // Three refusals in a row are one line in the log.
    EXPECT_EQ(loggedLines("NIM_ADD") - refusalsBefore, c.addsRefused > 0 ? 1u : 0u);
    stop();
  }
}

TEST_F(WindowsTrayKit, QuitRemovesTheIconBeforeItReturnsAndEndsTheLoopOnce) {
  start([](TrayKit& kit) { kit.addEntry("Entry"); });
  shell.taken();
  kit_->quit();
  EXPECT_EQ(shell.taken(), (std::vector<std::string>{"delete", "exit"}));
  stop();  // joins: run has returned
  kit_->quit();
  kit_->setTooltip("after the end");
  EXPECT_EQ(shell.taken(), std::vector<std::string>{});
}

TEST_F(WindowsTrayKit, AnotherProgramClosingTheWindowRemovesTheIconAndEndsTheLoop) {
  start();
  shell.taken();
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(shell.taken(), (std::vector<std::string>{"delete", "exit"}));
  stop();
  EXPECT_EQ(shell.taken(), std::vector<std::string>{});
}

TEST_F(WindowsTrayKit, WorkQueuedWhileAShellCallWaitsKeepsItsOrder) {
  // The loop is held, as by a slow left click, while the test queues the icon and an entry.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  shell.addsRefused = 1;  // the icon comes with the next change
  start([&](TrayKit& kit) {
    kit.setLeftClick([&entered, released] {
      entered.set_value();
      released.wait();
    });
  });
  // Without the icon the kit has not asked for the newer notifications: a plain button-up.
  PostMessageW(window, kTrayIconEvent, 0, MAKELPARAM(WM_LBUTTONUP, kTrayIconId));
  ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);
  kit_->setTooltip("Tip");
  kit_->addEntry("First");
  // While the shell adds the icon, another task adds an entry and the window hears of it.
  shell.whileAdding = [this](HWND window) {
    kit_->addEntry("Second");
    SendMessageW(window, kTrayQueuedWork, 0, 0);
  };
  release.set_value();
  flush();
  std::vector<Item> items = menuItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, L"First");
  EXPECT_EQ(items[1].title, L"Second");
}

TEST_F(WindowsTrayKit, AWindowClosedWhileTheShellAddsTheIconLeavesNoIcon) {
  shell.addsRefused = 1;  // the icon comes with the next change
  start();
  shell.taken();
  shell.whileAdding = [](HWND window) { SendMessageW(window, WM_CLOSE, 0, 0); };
  kit_->setTooltip("Tip");
  // The loop may carry out the change before a flush could reach the window, which is gone by
  // then: what the kit did is known once its loop, which the closed window ends, has ended.
  awaitEnd();
  EXPECT_EQ(shell.taken(), (std::vector<std::string>{"add", "exit", "delete"}));
}

TEST_F(WindowsTrayKit, TheEndOfTheSessionRemovesTheIconAndEndsTheProcess) {
  struct SessionCase {
    const char* name;
    WPARAM ending;
    std::vector<std::string> events;
  } cases[] = {
      {"session ends", TRUE, {"delete", "exit", "end 0"}},
      {"ending cancelled", FALSE, {}},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    shell.taken();
    SendMessageW(window, WM_ENDSESSION, c.ending, 0);
    EXPECT_EQ(shell.taken(), c.events);
    stop();
  }
}

TEST_F(WindowsTrayKit, ANotificationIsABalloonOfTheIcon) {
  start([](TrayKit& kit) {
    kit.setIcon(trayIcon());
    kit.setTooltip("Kelvarine Agent");
  });
  shell.taken();
  kit_->notify("Update installiert", "Kelvarine Agent 1.4.3 läuft 😀");
  flush();
  EXPECT_EQ(shell.taken(), std::vector<std::string>{"balloon"});
  ASSERT_EQ(shell.balloons.size(), 1u);
  const ShellRecord::Balloon& sent = shell.balloons[0];
  EXPECT_EQ(sent.window, window);
  EXPECT_EQ(sent.id, kTrayIconId);
  // Only the balloon: the icon, its tooltip and its messages stay as they are.
  EXPECT_EQ(sent.flags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(sent.title, L"Update installiert");
  EXPECT_EQ(sent.text, L"Kelvarine Agent 1.4.3 l\u00e4uft \U0001F600");
  EXPECT_EQ(sent.infoFlags, static_cast<DWORD>(NIIF_INFO | NIIF_RESPECT_QUIET_TIME));
}

TEST_F(WindowsTrayKit, TheBalloonKeepsWhatFitsAndNeverHalfACharacter) {
  // The title holds 63 units and the text 255, each with a terminator after them.
  const std::wstring pair = L"\U0001F600";
  struct FitCase {
    const char* name;
    std::wstring title;
    std::wstring text;
    std::wstring shownTitle;
    std::wstring shownText;
  } cases[] = {
      {"all fits", std::wstring(63, L'a'), std::wstring(255, L'b'), std::wstring(63, L'a'),
       std::wstring(255, L'b')},
      {"a unit too many", std::wstring(64, L'a'), std::wstring(256, L'b'), std::wstring(63, L'a'),
       std::wstring(255, L'b')},
      {"a pair across the end", std::wstring(62, L'a') + pair, std::wstring(254, L'b') + pair,
       std::wstring(62, L'a'), std::wstring(254, L'b')},
      {"a pair just fits", std::wstring(61, L'a') + pair, std::wstring(253, L'b') + pair,
       std::wstring(61, L'a') + pair, std::wstring(253, L'b') + pair},
      // An empty text would take the balloon shown away.
      {"no text: the title is the text", L"Agent beendet", L"", L"", L"Agent beendet"},
  };
  start([](TrayKit& kit) { kit.setIcon(trayIcon()); });
  for (const FitCase& c : cases) kit_->notify(narrow(c.title), narrow(c.text));
  flush();
  ASSERT_EQ(shell.balloons.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(shell.balloons[i].title, cases[i].shownTitle);
    EXPECT_EQ(shell.balloons[i].text, cases[i].shownText);
  }
}

TEST_F(WindowsTrayKit, NoBalloonWithoutTheIconOrWithNothingToShow) {
  struct DropCase {
    const char* name;
    int addsRefused;  // the start tries twice: run and setIcon
    std::function<void(WindowsTrayKit&)> act;
    std::vector<std::string> events;
  } cases[] = {
      // Nor later: the icon that comes with the taskbar shows no stale balloon.
      {"before the icon is added",
       2,
       [](WindowsTrayKit& t) {
         t.kit_->notify("Update installiert", "1.4.3");
         t.flush();
         SendMessageW(t.window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
       },
       {"add", "version"}},
      {"after quit",
       0,
       [](WindowsTrayKit& t) {
         t.kit_->quit();
         t.kit_->notify("Update installiert", "1.4.3");
         t.flush();
       },
       {"delete", "exit"}},
      {"neither title nor text",
       0,
       [](WindowsTrayKit& t) {
         t.kit_->notify("", "");
         t.flush();
       },
       {}},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    shell.addsRefused = c.addsRefused;
    start([](TrayKit& kit) { kit.setIcon(trayIcon()); });
    shell.taken();
    c.act(*this);
    EXPECT_EQ(shell.taken(), c.events);
    stop();
    EXPECT_EQ(shell.balloons.size(), 0u);
  }
}

TEST_F(WindowsTrayKit, OnlyTheFirstOfARowOfRefusedBalloonsIsLogged) {
  start([](TrayKit& kit) { kit.setIcon(trayIcon()); });
  std::size_t before = loggedLines("NIF_INFO");
  shell.balloonsRefused = 2;
  kit_->notify("Erste", "abgelehnt");
  kit_->notify("Zweite", "abgelehnt");
  flush();
  EXPECT_EQ(loggedLines("NIF_INFO") - before, 1u);
  // One shown ends the row: the next refusal is news again.
  kit_->notify("Dritte", "gezeigt");
  flush();
  shell.balloonsRefused = 1;
  kit_->notify("Vierte", "abgelehnt");
  flush();
  EXPECT_EQ(loggedLines("NIF_INFO") - before, 2u);
  EXPECT_EQ(shell.balloons.size(), 4u);
}

TEST(WindowsTrayKitOnTheSystemShell, StartsBuildsItsMenuAndQuits) {
  // Wine's headless desktop has no taskbar: the shell's refusals are logged, and the kit works on.
  ::WindowsTrayKit kit(processLog());
  std::promise<void> built;
  std::atomic<int> exits = 0;
  std::thread loop([&] {
    kit.run(
        [&] {
          kit.setIcon(trayIcon());
          kit.setTooltip("Kelvarine Agent");
          kit.addEntry("Entry");
          built.set_value();
        },
        [&] { ++exits; });
  });
  ASSERT_EQ(built.get_future().wait_for(30s), std::future_status::ready);
  HWND window = kit.window();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, kTrayQueuedWork, 0, 0);
  EXPECT_EQ(GetMenuItemCount(kit.menu()), 1);
  kit.quit();
  loop.join();
  EXPECT_EQ(exits, 1);
}

TEST(TooltipText, KeepsWhatFitsAndNeverHalfACharacter) {
  std::wstring fits(127, L'a');
  std::wstring pairAtTheEdge(126, L'a');
  pairAtTheEdge.append(L"\U0001F600");
  struct {
    std::wstring text;
    std::wstring shown;
  } cases[] = {
      {L"Kelvarine Agent 1.2", L"Kelvarine Agent 1.2"},
      {fits, fits},
      {fits + L"b", fits},
      {pairAtTheEdge, std::wstring(126, L'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(tooltipText(c.text), c.shown);
}

TEST(IcoImages, PicksTheImageThatScalesBest) {
  auto images = icoImages(trayIcon());
  ASSERT_TRUE(images.has_value()) << images.error().text;
  ASSERT_EQ(images->size(), 7u);
  EXPECT_EQ(images->front().width, 256);  // stored as 0
  struct {
    int size;
    int chosen;
  } cases[] = {{16, 16}, {20, 24}, {32, 32}, {40, 48}, {256, 256}, {300, 256}, {1, 16}};
  for (const auto& c : cases) EXPECT_EQ(bestIcoImage(*images, c.size).width, c.chosen) << c.size;
}

TEST(IcoImages, RefusesFilesWhoseImagesLieOutsideThem) {
  // One 1x1 image of four bytes right after the directory.
  const std::vector<std::uint8_t> valid = {0, 0, 1, 0, 1, 0,                                  //
                                           1, 1, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 22, 0, 0, 0,  //
                                           1, 2, 3, 4};
  ASSERT_TRUE(icoImages(valid).has_value());
  struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"a cursor", [](auto& b) { b[2] = 2; }},
      {"no image", [](auto& b) { b[4] = 0; }},
      {"directory cut short", [](auto& b) { b[4] = 2; }},
      {"image past the end", [](auto& b) { b[14] = 5; }},
      {"offset past the end", [](auto& b) { b[18] = 23; }},
      {"offset and length wrapping around",
       [](auto& b) {
         b[14] = 0x20;
         b[18] = 0xF0, b[19] = 0xFF, b[20] = 0xFF, b[21] = 0xFF;
       }},
      {"empty image", [](auto& b) { b[14] = 0; }},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = valid;
    c.spoil(bytes);
    EXPECT_FALSE(icoImages(bytes).has_value()) << c.name;
  }
}

}  // namespace
