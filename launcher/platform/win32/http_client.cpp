#include "platform/http_client.h"

#include <algorithm>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

#include <winhttp.h>

namespace {

using clock = std::chrono::steady_clock;

// A WinHTTP handle, closed when its owner goes.
class internetHandle {
 public:
  explicit internetHandle(HINTERNET h = nullptr) : h_(h) {}
  internetHandle(const internetHandle&) = delete;
  internetHandle& operator=(const internetHandle&) = delete;
  ~internetHandle() {
    if (h_ != nullptr) WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// WinHTTP's own text for its error codes, which the system's table does not hold.
std::string winhttpMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                           nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    text = narrow(std::wstring_view(buffer, n));
    LocalFree(buffer);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "WinHTTP error " + std::to_string(code);
  return text;
}

// Every phase may take at most what is left of the deadline. The wait for the answer's head has
// a time-out of its own, which WinHttpSetTimeouts leaves alone.
bool limitTo(HINTERNET h, clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
  if (left <= 0) return false;
  int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
  DWORD responseWait = static_cast<DWORD>(ms);
  return WinHttpSetTimeouts(h, ms, ms, ms, ms) &&
         WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseWait, sizeof responseWait);
}

}  // namespace

Result<int> httpGet(const std::string& url, std::chrono::milliseconds deadline, const bodySink& body) {
  const clock::time_point until = clock::now() + deadline;
  auto failure = [&](DWORD code) { return fail("Get \"" + url + "\": " + winhttpMessage(code)); };
  std::wstring wideURL = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideURL.c_str(), 0, 0, &parts)) return failure(GetLastError());
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  // Loopback addresses, the only ones asked so far, never go through a proxy.
  internetHandle session(
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failure(GetLastError());
  internetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return failure(GetLastError());
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  internetHandle request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return failure(GetLastError());
  DWORD redirects = 10;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

  if (!limitTo(request.get(), until)) return failure(ERROR_WINHTTP_TIMEOUT);
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return failure(GetLastError());
  if (!limitTo(request.get(), until)) return failure(ERROR_WINHTTP_TIMEOUT);
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return failure(GetLastError());
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failure(GetLastError());

  std::vector<char> buf(64 * 1024);
  while (body) {
    if (!limitTo(request.get(), until)) return failure(ERROR_WINHTTP_TIMEOUT);
    DWORD n = 0;
    if (!WinHttpReadData(request.get(), buf.data(), static_cast<DWORD>(buf.size()), &n))
      return failure(GetLastError());
    if (n == 0 || !body(std::string_view(buf.data(), n))) break;
  }
  return static_cast<int>(status);
}
