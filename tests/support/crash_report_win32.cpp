#include "support/crash_report.h"

#include <windows.h>

#include <cstdio>

namespace {

// The report is written from fixed buffers with WriteFile: the crash may have left the heap,
// and the C library's locks, in any state.
void writeText(const char* text, int length) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

// The module that holds address; null when none does.
HMODULE moduleOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module))
    return nullptr;
  return module;
}

void writeAddress(const void* address) {
  char line[MAX_PATH + 64];
  const HMODULE module = moduleOf(address);
  char name[MAX_PATH] = "?";
  if (module) GetModuleFileNameA(module, name, sizeof name);
  const auto offset = reinterpret_cast<const char*>(address) - reinterpret_cast<const char*>(module);
  const int n = std::snprintf(line, sizeof line, "  %p  %s+0x%llx\n", address, name,
                              static_cast<unsigned long long>(offset));
  if (n > 0) writeText(line, n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1);
}

LONG WINAPI reportAndEnd(EXCEPTION_POINTERS* exception) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "crash: exception 0x%08lx at\n",
                              static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
  if (n > 0) writeText(line, n);
  writeAddress(exception->ExceptionRecord->ExceptionAddress);
  // The return addresses on the stack from the point of the crash: a frame walk needs unwind
  // data that a corrupted state may lack, a scan of the stack does not.
  constexpr char kStack[] = "return addresses on the stack:\n";
  writeText(kStack, sizeof kStack - 1);
  const auto* sp = reinterpret_cast<void* const*>(exception->ContextRecord->Rsp);
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  int shown = 0;
  for (; reinterpret_cast<ULONG_PTR>(sp) >= low && reinterpret_cast<ULONG_PTR>(sp) < high && shown < 40;
       ++sp) {
    // No module is loaded in the lowest 64 KiB, where small numbers and null pointers point.
    if (reinterpret_cast<ULONG_PTR>(*sp) < 0x10000) continue;
    if (!moduleOf(*sp)) continue;
    writeAddress(*sp);
    ++shown;
  }
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void reportCrashes() { SetUnhandledExceptionFilter(reportAndEnd); }
