#include "platform/session.h"

#include "platform/win32/windows_api.h"

namespace {

constexpr wchar_t kWindowClass[] = L"KelvarineAgentLauncherSession";

LRESULT CALLBACK sessionWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: leave at once.
      if (wparam) endProcess(0);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

void prepareSessionEnd() {}

void waitForSessionEnd() {
  // A hidden top-level window: only top-level windows hear of the end of the session.
  WNDCLASSW wc{};
  wc.lpfnWndProc = sessionWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, kWindowClass, L"Kelvarine Agent", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                              nullptr, wc.hInstance, nullptr);
  if (hwnd == nullptr) {
    // Without a window there is nothing to wait on but the end of the process.
    Sleep(INFINITE);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void endProcess(int code) { ExitProcess(static_cast<UINT>(code)); }
