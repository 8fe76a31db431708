#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// A proxy as an address names it, "http://alice:s%3Acret@proxy:3128" say: its scheme, host and
// port, and the user and password it holds, decoded.
struct ProxyAddress {
  std::string scheme;               // lower case; "http" when the address names none
  std::string host;                 // an IPv6 address keeps its brackets
  std::optional<int> port;          // none when the address names none
  std::optional<std::string> user;  // none when the address holds no credentials
  std::string password;             // "" when the credentials name a user only

  // "scheme://host[:port]": the address without its credentials, the only form that a text may
  // show.
  std::string shown() const;
};

// Reads a proxy address: [scheme "://"] [user [":" password] "@"] host [":" port] [path]. The
// credentials run to the last "@" before the host, the user to their first ":". In them "%" and
// two hexadecimal digits stand for a byte and any other "%" for itself, as libcurl reads them; a
// control character that decoding gives is refused. The error never quotes the address.
[[nodiscard]] Result<ProxyAddress> parseProxyAddress(std::string_view text);

// The same, with the error naming where the address comes from: "<cause> (HTTPS_PROXY)".
[[nodiscard]] Result<ProxyAddress> parseProxyAddress(std::string_view text, std::string_view origin);

// The cause given when the proxy answers 407: it wants credentials that it was not given, or
// refuses those that it was given.
std::string proxyAuthenticationFailure(const ProxyAddress& proxy);

// The text with every byte but letters, digits and "-._~" written as "%" and two hexadecimal
// digits, so that whoever decodes it gets the text back.
std::string percentEncoded(std::string_view text);
