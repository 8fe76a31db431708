#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Receives the answer's body piece by piece; returning false stops reading and closes the answer.
// An empty sink closes the answer without reading its body.
using BodySink = std::function<bool(std::string_view)>;

// A sink that keeps the first limit bytes of the body in text and then stops reading.
inline BodySink firstBytesInto(std::string& text, std::size_t limit) {
  return [&text, limit](std::string_view piece) {
    text.append(piece.substr(0, limit - text.size()));
    return text.size() < limit;
  };
}

// Receives the final answer's status once, before any of its body; returning false closes the
// answer without reading its body. Not called when no answer arrives.
using StatusSink = std::function<bool(int)>;

// A plain GET: no headers of the launcher's own, redirects followed, and never a proxy for
// localhost or a loopback address (proxyRouteFor chooses). The credentials of a proxy address go
// to that proxy only, and into no text; a proxy's 407 is a failure, not an answer. The deadline
// covers the whole exchange, body included. Gives the final status code; a failure to get an
// answer reads `Get "<address>": <cause>`.
[[nodiscard]] Result<int> httpGet(const std::string& url, std::chrono::milliseconds deadline,
                                  const BodySink& body, const StatusSink& head = {});

// Every program that makes requests calls this first thing in main, with main's arguments. On
// Linux requests are made by the program itself, started again as a helper that ends with the
// request; this runs that helper's part when the arguments ask for it, and then gives the exit
// code to end with. Nothing otherwise, and never on Windows, whose HTTP client is the system's.
[[nodiscard]] std::optional<int> serveAsHttpHelper(int argc, char** argv);
