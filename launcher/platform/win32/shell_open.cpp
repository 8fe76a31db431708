#include "platform/shell_open.h"

#include "platform/win32/process_creation.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

#include <objbase.h>
#include <shellapi.h>

void openURL(const std::string& target) {
  // The shell may hand the target to an extension that needs COM on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  {
    // The program that opens the target must not inherit a handle meant for the agent.
    std::lock_guard lock(processCreation());
    ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  if (SUCCEEDED(com)) CoUninitialize();
}
