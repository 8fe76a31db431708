#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/tasks.h"
#include "platform/tray_kit.h"
#include "platform/win32/user_handles.h"
#include "platform/win32/windows_api.h"
// After windows_api.h, which it needs.
#include <shellapi.h>

// What the kit asks of the desktop shell and of the process; tests put stand-ins in their place.
struct TrayShell {
  // Shell_NotifyIconW.
  std::function<BOOL(DWORD message, const NOTIFYICONDATAW& data)> notifyIcon;
  // Shows the popup menu at the point until the user chooses or leaves it; the chosen command,
  // 0 for none.
  std::function<UINT(HMENU menu, HWND owner, POINT at)> trackMenu;
  // Called when the user's session ends, after the icon is gone and the exit callback ran.
  std::function<void(int code)> endProcess;
};

// The shell's own calls and the real end of the process.
TrayShell systemTrayShell();

// The class of the kit's hidden window.
inline constexpr wchar_t kTrayWindowClass[] = L"KelvarineAgentLauncherTray";
// Tells the window to carry out the work that other tasks queued for it.
inline constexpr UINT kTrayQueuedWork = WM_APP + 1;
// The notification area's messages about the icon.
inline constexpr UINT kTrayIconEvent = WM_APP + 2;
inline constexpr UINT kTrayIconId = 1;

// At most the units that fit szTip with its terminator, never half of a surrogate pair.
std::wstring tooltipText(std::wstring_view text);
// A title that the menu shows as it is: an ampersand would otherwise underline the next letter.
std::wstring menuTitle(std::string_view utf8);

// The tray kit on a hidden top-level window of its own. All shell and menu calls are made on
// the thread that runs the message loop: other tasks queue their work and post kTrayQueuedWork,
// so they never wait for the loop, except quit, which removes the icon itself.
class WindowsTrayKit : public TrayKit {
 public:
  explicit WindowsTrayKit(LogSink& log, TrayShell shell = systemTrayShell());

  void run(std::function<void()> ready, std::function<void()> exit) override;
  void setIcon(std::span<const std::uint8_t> ico) override;
  void setTooltip(const std::string& text) override;
  MenuEntry addEntry(const std::string& title) override;
  MenuEntry addCheckEntry(const std::string& title, bool checked) override;
  void addSeparator() override;
  void disable(MenuEntry entry) override;
  void check(MenuEntry entry) override;
  void uncheck(MenuEntry entry) override;
  void retitle(MenuEntry entry, const std::string& title) override;
  void setLeftClick(std::function<void()> handler) override;
  // A balloon of the icon, which Windows 10 and 11 show as a toast; dropped while the icon is
  // not in the notification area.
  void notify(const std::string& title, const std::string& text) override;
  void quit() override;

  // The popup menu while run runs, else null.
  HMENU menu() const;
  // The kit's hidden window while run runs, else null. Other launchers' kits have windows of
  // the same class, so only this names the window of this kit.
  HWND window() const;

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  [[nodiscard]] Result<void> openWindow();
  void loop();
  void post(std::function<void()> work);
  void queue(std::function<void()> work);  // with mu_ held
  void runQueued();
  MenuEntry newEntry(std::function<void(UINT id)> insert);

  void onIconEvent(WPARAM wparam, LPARAM lparam);
  void onLeftClick(POINT at);
  void openMenu(POINT at);
  void choose(UINT id);
  void onTaskbarCreated();
  void onSessionEnd();

  void showIcon();
  void removeIcon(HWND hwnd);
  void deleteIcon(HWND hwnd);  // with iconMu_ held
  NOTIFYICONDATAW iconData() const;
  void showBalloon(const std::wstring& title, const std::wstring& text);
  bool applyIcon(const std::vector<std::uint8_t>& ico);
  void insertItem(UINT id, const std::wstring& title, UINT type, UINT state);

  // At most once, from quit or the end of the session: removes the icon, asks the window to
  // close and gives the exit callback; false when that was done before.
  bool close();

  LogSink& log_;
  TrayShell shell_;
  UINT taskbarCreated_ = 0;

  mutable std::mutex mu_;  // guards what other tasks touch; never held across a shell call
  HWND hwnd_ = nullptr;
  bool closed_ = false;
  std::deque<std::function<void()>> queued_;
  std::function<void()> exit_;
  std::function<void()> leftClick_;
  UINT nextId_ = 1;  // 0 is "nothing chosen" for the popup menu

  // Orders the icon's shell calls of the loop against quit's removal. Recursive: while a shell
  // call waits for the taskbar, messages sent to the window (WM_CLOSE, WM_ENDSESSION) are handled
  // on the same thread, and they remove the icon.
  std::recursive_mutex iconMu_;
  bool iconAdded_ = false;
  bool addRefused_ = false;  // since the icon was last added
  bool iconRemoved_ = false;
  bool balloonRefused_ = false;  // since a balloon was last shown
  bool version4_ = false;        // how the icon's messages come; the loop thread's

  // The loop thread's own.
  bool runningQueued_ = false;
  OwnedMenu menu_;
  OwnedIcon icon_;
  std::wstring tip_;

  // The ready callback's task; declared last, so that it is joined before the rest goes.
  TaskGroup tasks_;
};
