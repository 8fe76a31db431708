#include "platform/win32/windows_tray_kit.h"

#include <iterator>
#include <memory>
#include <utility>

#include "base/tasks.h"
#include "platform/session.h"
#include "platform/win32/ico_images.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_error.h"

namespace {

void logFailed(LogSink& log, const char* operation) { log.format("Tray: %s gescheitert", operation); }

void logFailed(LogSink& log, const char* operation, UINT id) {
  log.format("Tray: %s für Eintrag %d gescheitert", operation, id);
}

UINT trackPopupMenu(HMENU menu, HWND owner, POINT at) {
  // Only a menu whose owner is in front closes when the user clicks elsewhere; the message
  // afterwards lets the menu's owner finish its switch away again.
  SetForegroundWindow(owner);
  auto chosen =
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, owner, nullptr);
  PostMessageW(owner, WM_NULL, 0, 0);
  return static_cast<UINT>(chosen);
}

// The point that version 4 of the icon's messages gives in wparam.
POINT anchorPoint(WPARAM wparam) {
  return {static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
}

POINT cursorPoint() {
  POINT at{};
  GetCursorPos(&at);
  return at;
}

bool isHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// At most the units that fit a buffer of the size with its terminator, never half of a
// surrogate pair.
std::wstring fitted(std::wstring_view text, std::size_t size) {
  if (text.size() > size - 1) {
    text = text.substr(0, size - 1);
    if (isHighSurrogate(text.back())) text.remove_suffix(1);
  }
  return std::wstring(text);
}

}  // namespace

TrayShell systemTrayShell() {
  return {
      .notifyIcon =
          [](DWORD message, const NOTIFYICONDATAW& data) {
            NOTIFYICONDATAW copy = data;
            return Shell_NotifyIconW(message, &copy);
          },
      .trackMenu = trackPopupMenu,
      .endProcess = endProcess,
  };
}

std::wstring tooltipText(std::wstring_view text) { return fitted(text, std::size(NOTIFYICONDATAW{}.szTip)); }

std::wstring menuTitle(std::string_view utf8) {
  std::wstring title;
  for (wchar_t unit : widen(utf8)) {
    if (unit == L'&') title.push_back(L'&');
    title.push_back(unit);
  }
  return title;
}

std::unique_ptr<TrayKit> newTrayKit(LogSink& log) { return std::make_unique<WindowsTrayKit>(log); }

WindowsTrayKit::WindowsTrayKit(LogSink& log, TrayShell shell) : log_(log), shell_(std::move(shell)) {}

void WindowsTrayKit::run(std::function<void()> ready, std::function<void()> exit) {
  {
    std::lock_guard lock(mu_);
    exit_ = std::move(exit);
  }
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (Result<void> failed = openWindow(); !failed) {
    log_.format("Tray: %v", failed.error());
    return;
  }
  showIcon();
  tasks_.start([ready = std::move(ready)](StopToken) { ready(); });
  runQueued();
  loop();

  HWND hwnd;
  {
    std::lock_guard lock(mu_);
    hwnd = std::exchange(hwnd_, nullptr);
    closed_ = true;
    queued_.clear();
  }
  // Also when the loop ended otherwise than through quit, no icon is left behind.
  removeIcon(hwnd);
  menu_.reset();
  icon_.reset();
  tasks_.stopAndJoin();  // ready has long returned; the kit's loop ends with nothing left behind
}

void WindowsTrayKit::setIcon(std::span<const std::uint8_t> ico) {
  post([this, bytes = std::vector<std::uint8_t>(ico.begin(), ico.end())] {
    if (applyIcon(bytes)) showIcon();
  });
}

void WindowsTrayKit::setTooltip(const std::string& text) {
  post([this, tip = tooltipText(widen(text))] {
    tip_ = tip;
    showIcon();
  });
}

MenuEntry WindowsTrayKit::addEntry(const std::string& title) {
  return newEntry(
      [this, text = menuTitle(title)](UINT id) { insertItem(id, text, MFT_STRING, MFS_ENABLED); });
}

MenuEntry WindowsTrayKit::addCheckEntry(const std::string& title, bool checked) {
  UINT state = checked ? MFS_CHECKED : MFS_UNCHECKED;
  return newEntry(
      [this, text = menuTitle(title), state](UINT id) { insertItem(id, text, MFT_STRING, state); });
}

void WindowsTrayKit::addSeparator() {
  post([this] { insertItem(0, {}, MFT_SEPARATOR, 0); });
}

void WindowsTrayKit::disable(MenuEntry entry) {
  post([this, id = static_cast<UINT>(entry.id)] {
    if (EnableMenuItem(menu_.get(), id, MF_BYCOMMAND | MF_GRAYED) == -1)
      logFailed(log_, "EnableMenuItem", id);
  });
}

void WindowsTrayKit::check(MenuEntry entry) {
  post([this, id = static_cast<UINT>(entry.id)] {
    if (CheckMenuItem(menu_.get(), id, MF_BYCOMMAND | MF_CHECKED) == static_cast<DWORD>(-1))
      logFailed(log_, "CheckMenuItem", id);
  });
}

void WindowsTrayKit::uncheck(MenuEntry entry) {
  post([this, id = static_cast<UINT>(entry.id)] {
    if (CheckMenuItem(menu_.get(), id, MF_BYCOMMAND | MF_UNCHECKED) == static_cast<DWORD>(-1))
      logFailed(log_, "CheckMenuItem", id);
  });
}

void WindowsTrayKit::retitle(MenuEntry entry, const std::string& title) {
  post([this, id = static_cast<UINT>(entry.id), text = menuTitle(title)] {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = const_cast<wchar_t*>(text.c_str());
    if (!SetMenuItemInfoW(menu_.get(), id, FALSE, &info)) logFailed(log_, "SetMenuItemInfoW", id);
  });
}

void WindowsTrayKit::setLeftClick(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  leftClick_ = std::move(handler);
}

void WindowsTrayKit::notify(const std::string& title, const std::string& text) {
  post([this, title = fitted(widen(title), std::size(NOTIFYICONDATAW{}.szInfoTitle)),
        text = fitted(widen(text), std::size(NOTIFYICONDATAW{}.szInfo))] { showBalloon(title, text); });
}

void WindowsTrayKit::quit() { close(); }

HMENU WindowsTrayKit::menu() const {
  std::lock_guard lock(mu_);
  return hwnd_ != nullptr ? menu_.get() : nullptr;
}

HWND WindowsTrayKit::window() const {
  std::lock_guard lock(mu_);
  return hwnd_;
}

LRESULT CALLBACK WindowsTrayKit::windowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* kit = reinterpret_cast<WindowsTrayKit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (kit == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return kit->dispatch(hwnd, msg, wparam, lparam);
}

LRESULT WindowsTrayKit::dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kTrayQueuedWork:
      runQueued();
      return 0;
    case kTrayIconEvent:
      onIconEvent(wparam, lparam);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == 0) choose(LOWORD(wparam));
      return 0;
    case WM_ENDSESSION:
      if (wparam) onSessionEnd();
      return 0;
    case WM_CLOSE:
      // Also how another program, an uninstaller say, asks the launcher to go: the icon goes
      // first, and the loop ends.
      close();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      if (msg == taskbarCreated_ && msg != 0) {
        onTaskbarCreated();
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

[[nodiscard]] Result<void> WindowsTrayKit::openWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kTrayWindowClass;
  if (RegisterClassExW(&wc) == 0) {
    DWORD error = GetLastError();
    if (error != ERROR_CLASS_ALREADY_EXISTS) return fail(windowsError("RegisterClassExW", error));
  }
  menu_.reset(CreatePopupMenu());
  if (!menu_) return fail(windowsError("CreatePopupMenu", GetLastError()));
  // A hidden top-level window rather than a message-only one: only top-level windows hear of
  // a restarted taskbar and of the end of the session.
  HWND hwnd =
      CreateWindowExW(0, kTrayWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, this);
  if (hwnd == nullptr) return fail(windowsError("CreateWindowExW", GetLastError()));
  std::lock_guard lock(mu_);
  hwnd_ = hwnd;
  if (closed_) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return {};
}

void WindowsTrayKit::loop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (got < 0) log_.format("Tray: %v", windowsError("GetMessageW", GetLastError()));
}

void WindowsTrayKit::post(std::function<void()> work) {
  std::lock_guard lock(mu_);
  queue(std::move(work));
}

void WindowsTrayKit::queue(std::function<void()> work) {
  if (closed_) return;
  queued_.push_back(std::move(work));
  // Before the window exists, run carries out what was queued once it does.
  if (hwnd_ != nullptr && !PostMessageW(hwnd_, kTrayQueuedWork, 0, 0))
    log_.format("Tray: %v", windowsError("PostMessageW", GetLastError()));
}

void WindowsTrayKit::runQueued() {
  // A step's shell call lets messages sent to the window in; the queue then goes on after that
  // step, in order, not from inside it.
  if (runningQueued_) return;
  runningQueued_ = true;
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard lock(mu_);
      if (queued_.empty()) break;
      step = std::move(queued_.front());
      queued_.pop_front();
    }
    step();
  }
  runningQueued_ = false;
}

MenuEntry WindowsTrayKit::newEntry(std::function<void(UINT id)> insert) {
  // The id is taken and the insertion queued in one step, so that the menu keeps the order in
  // which the entries were handed out.
  std::lock_guard lock(mu_);
  UINT id = nextId_++;
  queue([insert = std::move(insert), id] { insert(id); });
  return MenuEntry{static_cast<int>(id)};
}

void WindowsTrayKit::onIconEvent(WPARAM wparam, LPARAM lparam) {
  UINT event = LOWORD(lparam);
  if (version4_) {
    // Version 4 also sends the plain mouse messages; only these stand for a finished click.
    if (event == NIN_SELECT || event == NIN_KEYSELECT) onLeftClick(anchorPoint(wparam));
    if (event == WM_CONTEXTMENU) openMenu(anchorPoint(wparam));
    return;
  }
  if (event == WM_LBUTTONUP) onLeftClick(cursorPoint());
  if (event == WM_RBUTTONUP) openMenu(cursorPoint());
}

void WindowsTrayKit::onLeftClick(POINT at) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    handler = leftClick_;
  }
  if (handler) {
    handler();
  } else {
    openMenu(at);
  }
}

void WindowsTrayKit::openMenu(POINT at) {
  HWND hwnd;
  {
    std::lock_guard lock(mu_);
    hwnd = hwnd_;
  }
  UINT chosen = shell_.trackMenu(menu_.get(), hwnd, at);
  if (chosen != 0) choose(chosen);
}

void WindowsTrayKit::choose(UINT id) {
  if (id == 0) return;
  UINT state = GetMenuState(menu_.get(), id, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) != 0) return;
  offerClick(MenuEntry{static_cast<int>(id)});
}

void WindowsTrayKit::onTaskbarCreated() {
  {
    // The new taskbar shows none of the icons of the old one.
    std::lock_guard lock(iconMu_);
    iconAdded_ = false;
  }
  showIcon();
}

void WindowsTrayKit::onSessionEnd() {
  // The process may be ended as soon as this returns: leave at once.
  close();
  shell_.endProcess(0);
}

void WindowsTrayKit::showIcon() {
  std::lock_guard lock(iconMu_);
  if (iconRemoved_) return;
  NOTIFYICONDATAW data = iconData();
  if (iconAdded_) {
    if (!shell_.notifyIcon(NIM_MODIFY, data)) logFailed(log_, "Shell_NotifyIconW NIM_MODIFY");
    return;
  }
  // Without a taskbar yet (early in the session) the icon is added when it announces itself;
  // until then each change tries again, and only the first refusal is logged.
  if (!shell_.notifyIcon(NIM_ADD, data)) {
    if (!addRefused_) logFailed(log_, "Shell_NotifyIconW NIM_ADD");
    addRefused_ = true;
    return;
  }
  iconAdded_ = true;
  addRefused_ = false;
  if (iconRemoved_) {
    // The window was closed while the shell added the icon.
    deleteIcon(data.hWnd);
    return;
  }
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = shell_.notifyIcon(NIM_SETVERSION, data);
  if (!version4_) logFailed(log_, "Shell_NotifyIconW NIM_SETVERSION");
}

void WindowsTrayKit::removeIcon(HWND hwnd) {
  std::lock_guard lock(iconMu_);
  iconRemoved_ = true;
  deleteIcon(hwnd);
}

void WindowsTrayKit::deleteIcon(HWND hwnd) {
  if (!std::exchange(iconAdded_, false)) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = kTrayIconId;
  if (!shell_.notifyIcon(NIM_DELETE, data)) logFailed(log_, "Shell_NotifyIconW NIM_DELETE");
}

NOTIFYICONDATAW WindowsTrayKit::iconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  {
    std::lock_guard lock(mu_);
    data.hWnd = hwnd_;
  }
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayIconEvent;
  if (icon_) {
    data.uFlags |= NIF_ICON;
    data.hIcon = icon_.get();
  }
  tip_.copy(data.szTip, std::size(data.szTip) - 1);
  return data;
}

void WindowsTrayKit::showBalloon(const std::wstring& title, const std::wstring& text) {
  // The shell takes an empty text for the removal of the balloon shown: the title stands in.
  bool titleOnly = text.empty();
  const std::wstring& shown = titleOnly ? title : text;
  if (shown.empty()) return;
  std::lock_guard lock(iconMu_);
  // Without the icon (not yet added, or removed for good) there is nothing to show the balloon
  // from; one kept for later would be stale by then.
  if (!iconAdded_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  {
    std::lock_guard hwndLock(mu_);
    data.hWnd = hwnd_;
  }
  data.uID = kTrayIconId;
  data.uFlags = NIF_INFO;
  if (!titleOnly) title.copy(data.szInfoTitle, std::size(data.szInfoTitle) - 1);
  shown.copy(data.szInfo, std::size(data.szInfo) - 1);
  // As Windows asks of notifications that the user did not ask for: none in the user's quiet
  // time (the first hour after a new account's first logon or an upgrade of Windows).
  data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
  if (!shell_.notifyIcon(NIM_MODIFY, data)) {
    if (!std::exchange(balloonRefused_, true)) logFailed(log_, "Shell_NotifyIconW NIF_INFO");
    return;
  }
  balloonRefused_ = false;
}

bool WindowsTrayKit::applyIcon(const std::vector<std::uint8_t>& ico) {
  auto images = icoImages(ico);
  if (!images) {
    log_.format("Tray: %v", images.error());
    return false;
  }
  HWND hwnd;
  {
    std::lock_guard lock(mu_);
    hwnd = hwnd_;
  }
  // The small icon's size at the window's DPI, the one the notification area shows.
  UINT dpi = GetDpiForWindow(hwnd);
  int width = dpi != 0 ? GetSystemMetricsForDpi(SM_CXSMICON, dpi) : GetSystemMetrics(SM_CXSMICON);
  int height = dpi != 0 ? GetSystemMetricsForDpi(SM_CYSMICON, dpi) : GetSystemMetrics(SM_CYSMICON);
  const IcoImage& image = bestIcoImage(*images, width);
  HICON icon =
      CreateIconFromResourceEx(const_cast<BYTE*>(image.bytes.data()), static_cast<DWORD>(image.bytes.size()),
                               TRUE, 0x00030000, width, height, LR_DEFAULTCOLOR);
  if (icon == nullptr) {
    log_.format("Tray: %v", windowsError("CreateIconFromResourceEx", GetLastError()));
    return false;
  }
  icon_.reset(icon);
  return true;
}

void WindowsTrayKit::insertItem(UINT id, const std::wstring& title, UINT type, UINT state) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
  if (type != MFT_SEPARATOR) info.fMask |= MIIM_STRING;
  info.fType = type;
  info.fState = state;
  info.wID = id;
  info.dwTypeData = const_cast<wchar_t*>(title.c_str());
  if (!InsertMenuItemW(menu_.get(), static_cast<UINT>(GetMenuItemCount(menu_.get())), TRUE, &info))
    log_.format("Tray: %v", windowsError("InsertMenuItemW", GetLastError()));
}

bool WindowsTrayKit::close() {
  std::function<void()> exit;
  HWND hwnd;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    closed_ = true;
    queued_.clear();
    exit = std::move(exit_);
    hwnd = hwnd_;
  }
  removeIcon(hwnd);
  if (hwnd != nullptr) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  if (exit) exit();
  return true;
}
