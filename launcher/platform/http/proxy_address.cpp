#include "platform/http/proxy_address.h"

#include <algorithm>
#include <charconv>

#include "base/text_case.h"

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isHexDigit(char c) { return hexValue(c) >= 0; }

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool validScheme(std::string_view scheme) {
  return !scheme.empty() && isAlpha(scheme.front()) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool validName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_';
  });
}

bool validBracketed(std::string_view inside) {
  return !inside.empty() && std::all_of(inside.begin(), inside.end(),
                                        [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

// A "%" with two hexadecimal digits is the byte they name; any other "%" stays as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

[[nodiscard]] Result<int> portNumber(std::string_view digits) {
  int port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
    return fail("the proxy address has an invalid port");
  return port;
}

}  // namespace

std::string ProxyAddress::shown() const {
  std::string text = scheme + "://" + host;
  if (port) text.append(":").append(std::to_string(*port));
  return text;
}

Result<ProxyAddress> parseProxyAddress(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || isControl(c); }))
    return fail("the proxy address holds a blank or a control character");
  ProxyAddress proxy{"http", "", std::nullopt, std::nullopt, ""};
  if (std::size_t schemeEnd = text.find("://"); schemeEnd != std::string_view::npos) {
    if (!validScheme(text.substr(0, schemeEnd))) return fail("the proxy address has an invalid scheme");
    proxy.scheme = lowerCase(text.substr(0, schemeEnd));
    text.remove_prefix(schemeEnd + 3);
  }
  std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (!credentials.empty()) {
      std::size_t colon = credentials.find(':');
      proxy.user = percentDecoded(credentials.substr(0, colon));
      if (colon != std::string_view::npos) proxy.password = percentDecoded(credentials.substr(colon + 1));
      if (std::any_of(proxy.user->begin(), proxy.user->end(), isControl) ||
          std::any_of(proxy.password.begin(), proxy.password.end(), isControl))
        return fail("the proxy address's credentials hold a control character");
    }
  }
  std::string_view portText;
  bool hasPort = false;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !validBracketed(authority.substr(1, close - 1)))
      return fail("the proxy address has an invalid host");
    proxy.host = std::string(authority.substr(0, close + 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return fail("the proxy address has an invalid host");
    hasPort = !rest.empty();
    if (hasPort) portText = rest.substr(1);
  } else {
    std::size_t colon = authority.find(':');
    proxy.host = std::string(authority.substr(0, colon));
    if (proxy.host.empty()) return fail("the proxy address names no host");
    if (!validName(proxy.host)) return fail("the proxy address has an invalid host");
    hasPort = colon != std::string_view::npos;
    if (hasPort) portText = authority.substr(colon + 1);
  }
  // "proxy:" names no port, as "http://proxy:/" names none.
  if (hasPort && !portText.empty()) {
    Result<int> port = portNumber(portText);
    if (!port) return fail(port.error());
    proxy.port = *port;
  }
  return proxy;
}

Result<ProxyAddress> parseProxyAddress(std::string_view text, std::string_view origin) {
  Result<ProxyAddress> proxy = parseProxyAddress(text);
  if (!proxy) return fail(proxy.error().text + " (" + std::string(origin) + ")");
  return proxy;
}

std::string proxyAuthenticationFailure(const ProxyAddress& proxy) {
  std::string text = "the proxy " + proxy.shown();
  text.append(proxy.user ? " refused the credentials" : " requires credentials");
  return text.append(" (407 Proxy Authentication Required)");
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      auto byte = static_cast<unsigned char>(c);
      out.append({'%', kHex[byte >> 4], kHex[byte & 15]});
    }
  }
  return out;
}
