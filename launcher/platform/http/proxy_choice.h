#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/user_proxy_setting.h"

// Reads one variable of the environment; none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Gives the user's proxy setting of the system when a choice needs it; none where there is none.
using UserProxyLookup = std::function<std::optional<UserProxySetting>()>;

// How a request reaches its address.
struct ProxyRoute {
  enum class Kind {
    direct,     // without a proxy
    proxy,      // through the proxy at `proxy`
    automatic,  // through the proxy that the user's automatic setting gives for the address
                // (perhaps none); when it fails to give an answer, as `proxy` says ("": direct)
  };
  Kind kind = Kind::direct;
  std::string proxy{};      // the proxy's address as its origin writes it
  std::string origin{};     // where the proxy comes from, for texts: a variable's name, or the user's setting
  bool autoDetect = false;  // automatic: look for a proxy script on the network
  std::string scriptAddress{};  // automatic: the proxy script's address, "" for none

  bool operator==(const ProxyRoute&) const = default;
};

// The origin of a proxy that the user's setting of the system gives.
inline constexpr std::string_view kUserProxyOrigin = "the Windows proxy setting";

// The route of a request to host:port over "http" or "https". Localhost and loopback addresses
// never go through a proxy. Then the environment decides, when it speaks of the request:
// HTTP_PROXY, then http_proxy, serve http addresses; HTTPS_PROXY, then https_proxy, serve https
// addresses; an empty value counts as unset; a host that NO_PROXY (then no_proxy) exempts goes
// direct. Otherwise the user's setting decides, when there is one: its automatic part when set,
// falling back to the manual part, as browsers do; else the manual part. The host may be an IPv6
// address in brackets.
ProxyRoute proxyRouteFor(std::string_view scheme, std::string_view host, int port,
                         const EnvironmentLookup& env, const UserProxyLookup& userSetting = {});

// Whether the host is this machine: "localhost", an address in 127.0.0.0/8, or ::1.
bool isLoopbackHost(std::string_view host);

// Whether a NO_PROXY list exempts host:port. Entries are separated by commas: "*" exempts every
// host; any other entry exempts that host and its sub-domains, compared without regard to case,
// a leading "." making no difference; an entry with ":port" exempts that port only. Addresses
// are compared as written; address ranges are not understood.
bool proxyExempt(std::string_view noProxy, std::string_view host, int port);
