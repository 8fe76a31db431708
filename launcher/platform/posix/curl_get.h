#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/http_client.h"

// httpGet made in this process with libcurl, as httpGet describes it. Only the HTTP helper calls
// it: libcurl and the TLS libraries under it stay out of the launcher's long-lived process.
[[nodiscard]] Result<int> curlGet(const std::string& url, std::chrono::milliseconds deadline,
                                  const BodySink& body, const HeadSink& head, const BodyRange& resume);
