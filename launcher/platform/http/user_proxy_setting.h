#pragma once

#include <string>
#include <string_view>

// The proxy that the user set for the system, as Windows gives it (its internet settings): the
// automatic part, a script found on the network or at an address, and the manual part, proxy
// servers with a list of hosts that bypass them.
struct UserProxySetting {
  bool autoDetect = false;    // look for a proxy script on the network
  std::string scriptAddress;  // the proxy script's address; "" for none
  std::string servers;        // "host:port" for every scheme, or "http=host:port;https=host:port"
  std::string bypass;         // "<local>;*.example.com;10.*"

  bool automatic() const { return autoDetect || !scriptAddress.empty(); }
};

// The manual proxy server of the setting for an "http" or "https" address on the host, as the
// setting writes it; "" for a direct connection. An entry "scheme=server" serves that scheme and
// wins over an entry with no scheme, which serves all; entries are separated by ";" or blanks.
// A host that the bypass list names gets "".
std::string manualProxyFor(const UserProxySetting& setting, std::string_view scheme, std::string_view host);

// Whether the bypass list names the host. Entries are separated by ";" or blanks and compared
// without regard to case; "*" in an entry stands for any run of characters ("*.example.com",
// "10.*"); "<local>" names every host without a dot. The host may be an IPv6 address in brackets.
bool bypassesProxy(std::string_view bypass, std::string_view host);

// The first proxy of a list that the system's automatic setting gives ("a:8080;b:8080"): WinHTTP
// uses no other.
std::string firstProxyOf(std::string_view list);
