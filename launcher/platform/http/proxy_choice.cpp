#include "platform/http/proxy_choice.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "base/text_case.h"

namespace {

// A host without the brackets of an IPv6 address and without the trailing dot of a rooted name.
std::string_view bareHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  return host;
}

std::optional<unsigned> number(std::string_view text, int base, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool isIPv4Loopback(std::string_view host) {
  std::vector<std::string_view> parts = split(host, '.');
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    std::optional<unsigned> n = number(part, 10, 3);
    if (!n || *n > 255) return false;
  }
  return parts[0] == "127";
}

// The 16-bit groups of an IPv6 address with at most one "::"; none when it is not one.
std::optional<std::array<std::uint16_t, 8>> ipv6Groups(std::string_view host) {
  std::size_t gap = host.find("::");
  std::string_view head = gap == std::string_view::npos ? host : host.substr(0, gap);
  std::string_view tail = gap == std::string_view::npos ? std::string_view() : host.substr(gap + 2);
  auto groups = [](std::string_view text) -> std::optional<std::vector<std::uint16_t>> {
    std::vector<std::uint16_t> out;
    if (text.empty()) return out;
    for (std::string_view part : split(text, ':')) {
      std::optional<unsigned> n = number(part, 16, 4);
      if (!n) return std::nullopt;
      out.push_back(static_cast<std::uint16_t>(*n));
    }
    return out;
  };
  std::optional<std::vector<std::uint16_t>> front = groups(head);
  std::optional<std::vector<std::uint16_t>> back = groups(tail);
  if (!front || !back) return std::nullopt;
  std::size_t given = front->size() + back->size();
  if (gap == std::string_view::npos ? given != 8 : given > 7) return std::nullopt;
  std::array<std::uint16_t, 8> all{};
  std::copy(front->begin(), front->end(), all.begin());
  std::copy(back->begin(), back->end(), all.end() - static_cast<std::ptrdiff_t>(back->size()));
  return all;
}

bool isIPv6Loopback(std::string_view host) {
  std::optional<std::array<std::uint16_t, 8>> groups = ipv6Groups(host);
  return groups && *groups == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
}

struct NoProxyEntry {
  std::string_view host;
  std::optional<unsigned> port;
};

NoProxyEntry parseEntry(std::string_view entry) {
  if (entry.starts_with('[')) {
    std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return {entry, std::nullopt};
    std::string_view rest = entry.substr(close + 1);
    return {entry.substr(1, close - 1), rest.starts_with(':') ? number(rest.substr(1), 10, 5) : std::nullopt};
  }
  // More than one colon: a bare IPv6 address, which carries no port.
  if (std::count(entry.begin(), entry.end(), ':') != 1) return {entry, std::nullopt};
  std::size_t colon = entry.find(':');
  return {entry.substr(0, colon), number(entry.substr(colon + 1), 10, 5)};
}

bool entryMatches(std::string_view entry, const std::string& host, int port) {
  NoProxyEntry e = parseEntry(entry);
  if (e.port && static_cast<int>(*e.port) != port) return false;
  std::string_view name = bareHost(e.host);
  if (name.starts_with('.')) name.remove_prefix(1);
  if (name.empty()) return false;
  std::string wanted = lowerCase(name);
  if (host == wanted) return true;
  return host.size() > wanted.size() && host.ends_with(wanted) &&
         host[host.size() - wanted.size() - 1] == '.';
}

// A variable's value and name.
struct Variable {
  std::string value;
  std::string_view name;
};

// The first of the two variables that holds a value.
std::optional<Variable> firstSet(const EnvironmentLookup& env, std::string_view upper,
                                 std::string_view lower) {
  for (std::string_view name : {upper, lower}) {
    std::optional<std::string> value = env(name);
    if (value && !trimmed(*value).empty()) return Variable{std::string(trimmed(*value)), name};
  }
  return std::nullopt;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  std::string_view bare = bareHost(host);
  return lowerCase(bare) == "localhost" || isIPv4Loopback(bare) || isIPv6Loopback(bare);
}

bool proxyExempt(std::string_view noProxy, std::string_view host, int port) {
  std::string wanted = lowerCase(bareHost(host));
  for (std::string_view entry : split(noProxy, ',')) {
    entry = trimmed(entry);
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, wanted, port)) return true;
  }
  return false;
}

ProxyRoute proxyRouteFor(std::string_view scheme, std::string_view host, int port,
                         const EnvironmentLookup& env, const UserProxyLookup& userSetting) {
  std::string kind = lowerCase(scheme);
  if ((kind != "http" && kind != "https") || isLoopbackHost(host)) return {};
  std::optional<Variable> noProxy = firstSet(env, "NO_PROXY", "no_proxy");
  if (noProxy && proxyExempt(noProxy->value, host, port)) return {};
  std::optional<Variable> proxy = kind == "http" ? firstSet(env, "HTTP_PROXY", "http_proxy")
                                                 : firstSet(env, "HTTPS_PROXY", "https_proxy");
  if (proxy) return {ProxyRoute::Kind::proxy, proxy->value, std::string(proxy->name)};
  std::optional<UserProxySetting> setting = userSetting ? userSetting() : std::nullopt;
  if (!setting) return {};
  std::string manual = manualProxyFor(*setting, kind, host);
  std::string origin(kUserProxyOrigin);
  if (setting->automatic())
    return {ProxyRoute::Kind::automatic, manual, origin, setting->autoDetect, setting->scriptAddress};
  if (manual.empty()) return {};
  return {ProxyRoute::Kind::proxy, manual, origin};
}
