#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reads one variable of the environment; none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy, as the environment writes it, that a request to host:port over "http" or "https"
// goes through; none for a direct connection. HTTP_PROXY, then http_proxy, serve http addresses;
// HTTPS_PROXY, then https_proxy, serve https addresses; an empty value counts as unset. Localhost
// and loopback addresses never go through a proxy, nor do hosts that NO_PROXY (then no_proxy)
// exempts. The host may be an IPv6 address in brackets.
std::optional<std::string> proxyFor(std::string_view scheme, std::string_view host, int port,
                                    const EnvironmentLookup& env);

// Whether the host is this machine: "localhost", an address in 127.0.0.0/8, or ::1.
bool isLoopbackHost(std::string_view host);

// Whether a NO_PROXY list exempts host:port. Entries are separated by commas: "*" exempts every
// host; any other entry exempts that host and its sub-domains, compared without regard to case,
// a leading "." making no difference; an entry with ":port" exempts that port only. Addresses
// are compared as written; address ranges are not understood.
bool proxyExempt(std::string_view noProxy, std::string_view host, int port);
