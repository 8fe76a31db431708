/*
 * Turns a Windows error code into text, and into an Error that also flags the codes for a file in
 * use or refused access.
 */
#include "platform/win32/windows_error.h"

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

std::string systemMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  // A code without a system message leaves the buffer null, so there is nothing to free and the
  // number stands in.
  if (n > 0 && buffer != nullptr) {
    message = narrow(std::wstring_view(buffer, n));
    LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied."
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
  } else {
    message = "Windows error " + std::to_string(code);
  }
  return message;
}

Error windowsError(const std::string& context, unsigned long code) {
  const std::string message = systemMessage(code);
  bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
  return Error{context + ": " + message, held};
}
