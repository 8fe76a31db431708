#pragma once

#include <memory>

#include "platform/win32/windows_api.h"

#include <winhttp.h>

struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};

// A WinHTTP handle, closed when its owner goes.
using InternetHandle = std::unique_ptr<void, InternetCloser>;

struct GlobalFreer {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};

// A text that WinHTTP allocated for its caller, freed when its owner goes.
using GlobalText = std::unique_ptr<wchar_t, GlobalFreer>;
