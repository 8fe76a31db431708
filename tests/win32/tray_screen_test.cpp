// The Windows tray kit with the system's own shell calls, on a Wine desktop that has a taskbar
// with a notification area (tests/win32/on_virtual_desktop.py makes one on a virtual X display):
// the launcher's real menu, commands delivered through the window's messages, and the popup
// menu opened by a right click on the icon, whose screenshot is kept in KLV_ARTIFACTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "core/launcher_log.h"
#include "core/launcher_state.h"
#include "platform/win32/windows_tray_kit.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/rgb_image.h"
#include "support/succeeded.h"
#include "support/temp_folder.h"
#include "tray/tray_menu.h"
#include "win32/screen_capture.h"

using namespace std::chrono_literals;

namespace {

// Stands in for the browser, the logon registration and the end of the process, and records
// what the menu asked of them.
struct ActionRecord {
  std::mutex mu;
  std::vector<std::string> opened;
  bool registered = false;
  std::vector<int> endings;

  MenuActions actions() {
    return {
        .openURL =
            [this](const std::string& target) {
              std::lock_guard lock(mu);
              opened.push_back(target);
            },
        .autostartOn =
            [this] {
              std::lock_guard lock(mu);
              return registered;
            },
        .setAutostart =
            [this](bool on) {
              std::lock_guard lock(mu);
              registered = on;
            },
        .endProcess =
            [this](int code) {
              std::lock_guard lock(mu);
              endings.push_back(code);
            },
    };
  }

  std::vector<std::string> openedSoFar() {
    std::lock_guard lock(mu);
    return opened;
  }
  bool registeredNow() {
    std::lock_guard lock(mu);
    return registered;
  }
  std::vector<int> endingsSoFar() {
    std::lock_guard lock(mu);
    return endings;
  }
};

HWND taskbar() { return FindWindowW(L"Shell_TrayWnd", nullptr); }

// The popup menu window that this process shows, else null.
HWND shownPopupMenu() {
  for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
       menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(menu, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(menu)) return menu;
  }
  return nullptr;
}

RECT windowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Where the notification area shows the first icon added: the cell of the small icon's size
// and a border at the right end of the taskbar.
RECT firstIconCell() {
  RECT bar = windowRect(taskbar());
  int cell = GetSystemMetrics(SM_CXSMICON) + 4;
  int top = bar.top + (bar.bottom - bar.top - cell) / 2;
  return {bar.right - cell, top, bar.right, top + cell};
}

// How far the point lies outside the rectangle; 0 inside it.
LONG distance(const RECT& rect, POINT at) {
  LONG dx = std::max({rect.left - at.x, 0L, at.x - rect.right});
  LONG dy = std::max({rect.top - at.y, 0L, at.y - rect.bottom});
  return std::max(dx, dy);
}

POINT centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// The mouse's right button pressed and released at the point, as the user's click.
void rightClick(POINT at) {
  SetCursorPos(at.x, at.y);
  INPUT inputs[2]{};
  inputs[0].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  inputs[1].type = INPUT_MOUSE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

RgbImage screenPart(const RgbImage& screen, const RECT& rect) {
  return cropped(screen, rect.left, rect.top, rect.right, rect.bottom);
}

std::filesystem::path artifactsFolder() {
  const char* folder = std::getenv("KLV_ARTIFACTS");
  std::filesystem::path path = folder != nullptr ? buildPath(folder) : std::filesystem::current_path();
  std::filesystem::create_directories(path);
  return path;
}

// The launcher's tray as it runs: the real kit on the desktop's shell with the real menu, on a
// thread of its own as on the launcher's first thread, and stand-ins for what the commands do
// outside the launcher.
class TrayOnTheDesktop : public testing::Test {
 protected:
  struct ShownItem {
    UINT id;
    UINT type;
    std::wstring title;
    UINT state;
  };

  void SetUp() override {
    // The desktop's explorer makes the taskbar shortly after the prefix's first program starts.
    ASSERT_TRUE(eventually([] { return taskbar() != nullptr && IsWindowVisible(taskbar()); }, 30s))
        << "no taskbar on this desktop";
    auto built = std::make_shared<std::promise<void>>();
    std::future<void> done = built->get_future();
    loop_ = std::thread([this, built] {
      kit.run(
          [this, built] {
            onReady(state, kit, record.actions());
            built->set_value();
          },
          onExit);
    });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    window = kit.window();
    ASSERT_NE(window, nullptr);
    // The loop inserts the entries as it comes to them.
    ASSERT_TRUE(eventually([this] { return GetMenuItemCount(kit.menu()) == 8; }, 10s));
  }

  void TearDown() override {
    if (!loop_.joinable()) return;
    std::call_once(state.trayQuit, [this] { kit.quit(); });
    loop_.join();
  }

  std::vector<ShownItem> menuItems() {
    std::vector<ShownItem> items;
    HMENU menu = kit.menu();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t title[64] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
      info.dwTypeData = title;
      info.cch = std::size(title);
      EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
      items.push_back({info.wID, info.fType, title, info.fState & (MFS_CHECKED | MFS_GRAYED)});
    }
    return items;
  }

  UINT idOf(const std::wstring& title) {
    for (const ShownItem& item : menuItems())
      if (item.title == title) return item.id;
    ADD_FAILURE() << "no entry titled " << testing::PrintToString(title);
    return 0;
  }

  UINT stateOf(UINT id) { return GetMenuState(kit.menu(), id, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED); }

  std::wstring titleOf(UINT id) {
    wchar_t title[64] = {};
    GetMenuStringW(kit.menu(), id, title, std::size(title), MF_BYCOMMAND);
    return title;
  }

  // The user choosing the entry from the menu, as the menu's own loop reports it.
  // A click that comes while the menu's task does not wait is dropped, as the user's would be: the
  // task may still be starting, or busy with the command before.
  void choose(UINT id) {
    EXPECT_TRUE(eventually([&] { return kit.waitsForClick(MenuEntry{static_cast<int>(id)}); }, 30s))
        << "the menu's task never waited for entry " << id;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }

  std::size_t loggedLines(const std::string& part) {
    std::size_t count = 0;
    for (const std::string& line : fileLines(installation.launcherLog()))
      if (line.find(part) != std::string::npos) ++count;
    return count;
  }

  // The kit and the record first: they outlive the state, whose end joins the menu's task.
  WindowsTrayKit kit{processLog()};
  ActionRecord record;
  AgentInstallation installation;
  LauncherState& state = installation.state();
  HWND window = nullptr;

 private:
  std::thread loop_;
};

TEST_F(TrayOnTheDesktop, TheNotificationAreaShowsTheIconUntilQuit) {
  // The shell took the icon and its version: the kit logged no refusal.
  EXPECT_EQ(loggedLines("Tray:"), 0u) << readFileText(installation.launcherLog());
  // The cell holds the icon's picture over the taskbar's plain background once painted.
  EXPECT_TRUE(eventually(
      [&] {
        auto screen = captureScreen();
        return screen.has_value() && colourCount(screenPart(*screen, firstIconCell())) > 1;
      },
      10s));

  choose(idOf(L"Beenden"));
  ASSERT_TRUE(eventually([&] { return record.endingsSoFar() == std::vector<int>{0}; }, 10s));
  EXPECT_EQ(loggedLines("NIM_DELETE"), 0u);
  // The notification area repaints the cell once the icon is gone.
  EXPECT_TRUE(eventually(
      [&] {
        auto after = captureScreen();
        return after.has_value() && colourCount(screenPart(*after, firstIconCell())) == 1;
      },
      10s));
}

TEST_F(TrayOnTheDesktop, TheMenuHoldsTheLaunchersEntriesInGerman) {
  struct Expected {
    UINT type;
    std::wstring title;
    UINT state;
  } entries[] = {
      {MFT_STRING, L"Kelvarine \u00f6ffnen", 0},
      {MFT_SEPARATOR, L"", 0},
      {MFT_STRING, L"Agent startet \u2026", MF_GRAYED},
      {MFT_STRING, L"Mit Windows starten", 0},
      {MFT_STRING, L"Protokoll \u00f6ffnen", 0},
      {MFT_STRING, L"Nach Updates suchen", 0},
      {MFT_SEPARATOR, L"", 0},
      {MFT_STRING, L"Beenden", 0},
  };
  std::vector<ShownItem> items = menuItems();
  ASSERT_EQ(items.size(), std::size(entries));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].type, entries[i].type);
    EXPECT_EQ(items[i].title, entries[i].title);
    EXPECT_EQ(items[i].state, entries[i].state);
  }
}

TEST_F(TrayOnTheDesktop, ChosenEntriesReachTheMenuLoop) {
  struct Command {
    std::wstring entry;
    std::string opened;
  } commands[] = {
      {L"Kelvarine \u00f6ffnen", state.fixed.consoleURL()},
      {L"Protokoll \u00f6ffnen", state.logDir},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(testing::PrintToString(c.entry));
    std::size_t before = record.openedSoFar().size();
    choose(idOf(c.entry));
    ASSERT_TRUE(eventually([&] { return record.openedSoFar().size() == before + 1; }, 10s));
    EXPECT_EQ(record.openedSoFar().back(), c.opened);
  }
}

TEST_F(TrayOnTheDesktop, TheStatusAndTheAutostartCheckShowInTheMenu) {
  UINT status = idOf(L"Agent startet \u2026");
  setStatus(state, "Agent l\u00e4uft");
  EXPECT_TRUE(eventually([&] { return titleOf(status) == L"Agent l\u00e4uft"; }, 10s));
  EXPECT_EQ(stateOf(status), static_cast<UINT>(MF_GRAYED));

  UINT autostart = idOf(L"Mit Windows starten");
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    choose(autostart);
    EXPECT_TRUE(eventually([&] { return stateOf(autostart) == (on ? MF_CHECKED : 0u); }, 10s));
    EXPECT_EQ(record.registeredNow(), on);
  }
}

TEST_F(TrayOnTheDesktop, ARightClickOnTheIconOpensTheMenuAtThePointer) {
  POINT at = centre(firstIconCell());
  rightClick(at);
  HWND popup = nullptr;
  ASSERT_TRUE(eventually([&] { return (popup = shownPopupMenu()) != nullptr; }, 10s));
  // The menu opens at the pointer, kept on the screen and above the taskbar.
  RECT menu = windowRect(popup);
  RECT bar = windowRect(taskbar());
  EXPECT_LE(distance(menu, at), bar.bottom - bar.top)
      << "menu " << menu.left << "," << menu.top << ".." << menu.right << "," << menu.bottom << ", pointer "
      << at.x << "," << at.y;

  // The menu window exists before it is painted: a loaded machine paints it later.
  Result<RgbImage> screen = fail("no capture yet");
  EXPECT_TRUE(eventually(
      [&] {
        screen = captureScreen();
        return screen.has_value() && colourCount(screenPart(*screen, menu)) > 1;
      },
      10s))
      << "the menu's area stays blank";
  PostMessageW(window, WM_CANCELMODE, 0, 0);
  ASSERT_TRUE(screen.has_value()) << screen.error().text;
  // The menu with the taskbar's corner under it, and the whole screen.
  RECT corner = {menu.left - 24, menu.top - 24, bar.right, bar.bottom};
  std::filesystem::path folder = artifactsFolder();
  EXPECT_TRUE(succeeded(writePng(folder / "tray_menu.png", screenPart(*screen, corner))));
  EXPECT_TRUE(succeeded(writePng(folder / "tray_screen.png", *screen)));

  EXPECT_TRUE(eventually([] { return shownPopupMenu() == nullptr; }, 10s));
  // Leaving the menu chooses nothing.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(record.openedSoFar(), std::vector<std::string>{});
  EXPECT_EQ(record.endingsSoFar(), std::vector<int>{});
}

}  // namespace
