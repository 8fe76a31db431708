#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/http_client.h"

// A GET of path from a server on this machine's loopback address at port, as the launcher asks
// its agent: one connection to 127.0.0.1, closed after the answer, and nothing of the HTTP
// clients' weight (no proxy, no redirect: a redirect is an answer like any other). The deadline
// covers the whole exchange. Gives the status code; the body goes to body until it returns false,
// and is not read when body is empty. A failure reads `Get "http://127.0.0.1:<port><path>": <cause>`.
[[nodiscard]] Result<int> loopbackGet(int port, const std::string& path, std::chrono::milliseconds deadline,
                                      const BodySink& body);
