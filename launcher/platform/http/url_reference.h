#pragma once

#include <string>
#include <string_view>

// The address that a reference (a Location header, say) names when read against the address
// it came from: an absolute address as it is, "//host/path" with the base's scheme, "/path"
// on the base's host, "?query" on the base's path, and a relative path beside the base's last
// segment, with "." and ".." segments resolved. A fragment is dropped. The base is an absolute
// address "scheme://authority[/path][?query]".
std::string resolveReference(std::string_view base, std::string_view reference);

// Whether a redirect from one absolute address to another leaves TLS: from "https:" to "http:",
// schemes compared without regard to case. Following it would hand the request, and what it
// brings back, to anyone on the way.
bool leavesHttps(std::string_view from, std::string_view to);

// The cause given for a redirect that leavesHttps refuses.
std::string refusedRedirect(std::string_view to);
