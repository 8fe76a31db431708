#include "platform/win32/user_proxy.h"

#include <algorithm>

#include "platform/win32/internet_handle.h"
#include "platform/win32/wide.h"

namespace {

// The automatic lookup's own limit: a script that does not come within it counts as none.
constexpr std::chrono::milliseconds kAutomaticProxyLimit{10'000};

std::string textOf(const GlobalText& text) { return text ? narrow(text.get()) : std::string(); }

}  // namespace

std::optional<UserProxySetting> userProxySetting() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  GlobalText script(config.lpszAutoConfigUrl), servers(config.lpszProxy), bypass(config.lpszProxyBypass);
  return UserProxySetting{config.fAutoDetect != FALSE, textOf(script), textOf(servers), textOf(bypass)};
}

std::optional<std::string> automaticProxy(const std::wstring& address, bool autoDetect,
                                          const std::string& scriptAddress, std::chrono::milliseconds limit) {
  InternetHandle session(
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::nullopt;
  const int ms = static_cast<int>(std::min(limit, kAutomaticProxyLimit).count());
  if (!WinHttpSetTimeouts(session.get(), ms, ms, ms, ms)) return std::nullopt;
  std::wstring script = widen(scriptAddress);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  // Never the user's Windows logon on the launcher's own: a script's server that asks for it gets
  // nothing, and the manual setting or a direct connection serves.
  options.fAutoLogonIfChallenged = FALSE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info)) return std::nullopt;
  GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::string();
  return firstProxyOf(textOf(proxy));
}
