#include "platform/http_client.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "platform/environment.h"
#include "platform/http/http_request.h"
#include "platform/http/proxy_address.h"
#include "platform/http/proxy_choice.h"
#include "platform/http/url_reference.h"
#include "platform/win32/internet_handle.h"
#include "platform/win32/user_proxy.h"
#include "platform/win32/wide.h"

namespace {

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

std::unexpected<Error> lastError() { return fail(winhttpMessage(GetLastError())); }

// Every phase may take at most what is left of the deadline. The wait for the answer's head has
// a time-out of its own, which WinHttpSetTimeouts leaves alone.
bool limitTo(HINTERNET h, const RequestDeadline& until) {
  auto left = until.left().count();
  if (left <= 0) return false;
  int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
  DWORD responseWait = static_cast<DWORD>(ms);
  return WinHttpSetTimeouts(h, ms, ms, ms, ms) &&
         WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseWait, sizeof responseWait);
}

constexpr DWORD kProxyAuthenticationRequired = 407;

struct AddressParts {
  bool secure;
  std::wstring host;
  INTERNET_PORT port;
  std::wstring target;  // path and query
};

[[nodiscard]] Result<AddressParts> crack(const std::wstring& address) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) return lastError();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return fail("unsupported address scheme");
  AddressParts out{parts.nScheme == INTERNET_SCHEME_HTTPS,
                   std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
                   std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength)};
  out.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.target.empty()) out.target = L"/";
  return out;
}

// The proxy for an address; none for a direct connection. When the user's automatic setting
// fails to give an answer, its manual part serves, as browsers do: that failure is no error.
[[nodiscard]] Result<std::optional<ProxyAddress>> proxyFor(const std::wstring& address,
                                                           const AddressParts& parts,
                                                           const RequestDeadline& until) {
  ProxyRoute route = proxyRouteFor(parts.secure ? "https" : "http", narrow(parts.host), parts.port, getEnv,
                                   userProxySetting);
  std::string chosen = route.proxy;
  if (route.kind == ProxyRoute::Kind::automatic) {
    if (std::optional<std::string> automatic =
            automaticProxy(address, route.autoDetect, route.scriptAddress,
                           std::max(until.left(), std::chrono::milliseconds(1))))
      chosen = *automatic;
  }
  if (route.kind == ProxyRoute::Kind::direct || chosen.empty()) return std::nullopt;
  Result<ProxyAddress> proxy = parseProxyAddress(chosen, route.origin);
  if (!proxy) return fail(proxy.error());
  // WinHTTP speaks plain HTTP to every proxy: an https or SOCKS proxy would be sent the request,
  // and the credentials of its address, in the clear.
  if (proxy->scheme != "http")
    return fail("the proxy " + proxy->shown() +
                " is not an http:// proxy, the only kind that Windows' client speaks to");
  return *proxy;
}

// A proxy as WinHTTP names it: host:port, port 80 (443 for an https proxy) when the address names none.
std::wstring winhttpProxy(const ProxyAddress& proxy) {
  return widen(proxy.host) + L":" + std::to_wstring(proxy.port.value_or(proxy.scheme == "https" ? 443 : 80));
}

[[nodiscard]] Result<DWORD> statusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return lastError();
  return status;
}

// The request's own header lines, each ended by CR LF as WinHTTP takes them.
std::wstring requestHeaders(const BodyRange& resume) {
  std::wstring headers;
  for (const std::string& line : resumeHeaderLines(resume)) headers.append(widen(line)).append(L"\r\n");
  return headers;
}

[[nodiscard]] Result<void> sendAndReceive(HINTERNET request, const RequestDeadline& until,
                                          const std::wstring& headers) {
  if (!limitTo(request, until)) return fail(winhttpMessage(ERROR_WINHTTP_TIMEOUT));
  if (!WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return lastError();
  if (!limitTo(request, until)) return fail(winhttpMessage(ERROR_WINHTTP_TIMEOUT));
  if (!WinHttpReceiveResponse(request, nullptr)) return lastError();
  return {};
}

// Gives the proxy that answered 407 the credentials of its address, the way WinHTTP's
// documentation has it done: the schemes that the proxy offers, then the credentials for Basic,
// the one scheme that an address's credentials serve. False when there are none to give.
bool answerChallenge(HINTERNET request, const ProxyAddress& proxy) {
  DWORD supported = 0, first = 0, target = 0;
  if (!proxy.user || !WinHttpQueryAuthSchemes(request, &supported, &first, &target) ||
      (supported & WINHTTP_AUTH_SCHEME_BASIC) == 0)
    return false;
  std::wstring user = widen(*proxy.user);
  std::wstring password = widen(proxy.password);
  return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                               password.c_str(), nullptr);
}

// The handles of one exchange; a session of its own, as the proxy is chosen for each address.
struct Exchange {
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
};

[[nodiscard]] Result<Exchange> ask(const std::wstring& address, const RequestDeadline& until,
                                   const std::wstring& headers) {
  Result<AddressParts> parts = crack(address);
  if (!parts) return fail(parts.error());
  Result<std::optional<ProxyAddress>> proxy = proxyFor(address, *parts, until);
  if (!proxy) return fail(proxy.error());
  std::wstring proxyName = *proxy ? winhttpProxy(**proxy) : std::wstring();
  Exchange e;
  e.session.reset(*proxy ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyName.c_str(),
                                       WINHTTP_NO_PROXY_BYPASS, 0)
                         : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  if (!e.session) return lastError();
  e.connection.reset(WinHttpConnect(e.session.get(), parts->host.c_str(), parts->port, 0));
  if (!e.connection) return lastError();
  e.request.reset(WinHttpOpenRequest(e.connection.get(), L"GET", parts->target.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     parts->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!e.request) return lastError();
  // Redirects are followed by the caller, one hop at a time, so that each address gets its own proxy.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(e.request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never))
    return lastError();
  if (Result<void> answered = sendAndReceive(e.request.get(), until, headers); !answered)
    return fail(answered.error());
  if (!*proxy) return e;
  Result<DWORD> status = statusOf(e.request.get());
  if (status && *status == kProxyAuthenticationRequired && answerChallenge(e.request.get(), **proxy)) {
    if (Result<void> answered = sendAndReceive(e.request.get(), until, headers); !answered)
      return fail(answered.error());
    status = statusOf(e.request.get());
  }
  // The proxy's answer, not the address's: the caller never sees it.
  if (status && *status == kProxyAuthenticationRequired) return fail(proxyAuthenticationFailure(**proxy));
  return e;
}

// A header of the answer as text; none when the answer has no such header.
std::optional<std::wstring> headerText(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return text;
}

// The length the answer announces; none when it announces none.
std::optional<unsigned long long> announcedLength(HINTERNET request) {
  std::optional<std::wstring> text = headerText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text) return std::nullopt;
  std::string digits = narrow(*text);
  unsigned long long length = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

// The head of the answer as the caller is told it.
AnswerHead answerHead(HINTERNET request, DWORD status) {
  auto text = [request](DWORD which) { return narrow(headerText(request, which).value_or(L"")); };
  std::optional<unsigned long long> length = announcedLength(request);
  return {.status = static_cast<int>(status),
          .contentLength = length ? static_cast<std::int64_t>(*length) : -1,
          .contentRange = text(WINHTTP_QUERY_CONTENT_RANGE),
          .etag = text(WINHTTP_QUERY_ETAG),
          .lastModified = text(WINHTTP_QUERY_LAST_MODIFIED)};
}

// Streams the body to the sink until it ends, the sink says stop or the deadline passes. Each
// wait is for whatever data has arrived, so that a body trickling in still keeps to the deadline.
[[nodiscard]] Result<void> readBody(HINTERNET request, const RequestDeadline& until, const BodySink& body) {
  std::optional<unsigned long long> announced = announcedLength(request);
  unsigned long long received = 0;
  std::vector<char> buf(64 * 1024);
  while (body) {
    if (!limitTo(request, until)) return fail(Error{winhttpMessage(ERROR_WINHTTP_TIMEOUT)});
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return fail(Error{winhttpMessage(GetLastError())});
    DWORD n = 0;
    if (available > 0 &&
        !WinHttpReadData(request, buf.data(), std::min(available, static_cast<DWORD>(buf.size())), &n))
      return fail(Error{winhttpMessage(GetLastError())});
    if (n == 0) break;
    received += n;
    if (!body(std::string_view(buf.data(), n))) return {};
  }
  // WinHTTP may end a body quietly when the server closes the connection early.
  if (body && announced && received < *announced)
    return fail(Error{"the connection closed after " + std::to_string(received) + " of " +
                      std::to_string(*announced) + " bytes"});
  return {};
}

}  // namespace

[[nodiscard]] Result<int> httpGet(const std::string& url, std::chrono::milliseconds deadline,
                                  const BodySink& body, const HeadSink& head, const BodyRange& resume) {
  const RequestDeadline until(deadline);
  const std::wstring headers = requestHeaders(resume);
  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    Result<Exchange> e = ask(widen(address), until, headers);
    if (!e) return requestFailure(url, e.error().text);
    Result<DWORD> status = statusOf(e->request.get());
    if (!status) return requestFailure(url, status.error().text);
    std::optional<std::wstring> location = headerText(e->request.get(), WINHTTP_QUERY_LOCATION);
    if (isRedirectStatus(*status) && location) {
      std::string next = resolveReference(address, narrow(*location));
      if (Result<void> allowed = mayFollowRedirect(redirects, address, next); !allowed)
        return requestFailure(url, allowed.error().text);
      address = next;
      continue;
    }
    if (head && !head(answerHead(e->request.get(), *status))) return static_cast<int>(*status);
    if (Result<void> read = readBody(e->request.get(), until, body); !read)
      return requestFailure(url, read.error().text);
    return static_cast<int>(*status);
  }
}

std::optional<int> serveAsHttpHelper(int, char**) { return std::nullopt; }
