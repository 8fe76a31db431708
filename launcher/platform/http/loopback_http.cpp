#include "platform/http/loopback_http.h"

#include <array>

#include "platform/http/http_answer.h"
#include "platform/http/http_request.h"
#include "platform/loopback_connection.h"

namespace {

[[nodiscard]] Result<int> exchange(int port, const std::string& path, LoopbackConnection::Deadline deadline,
                                   const BodySink& body) {
  Result<std::unique_ptr<LoopbackConnection>> connection = connectLoopback(port, deadline);
  if (!connection) return fail(connection.error());
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  if (Result<void> sent = (*connection)->send(request, deadline); !sent) return fail(sent.error());
  HttpAnswerReader answer(body);
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    Result<std::size_t> got = (*connection)->receive(buffer, deadline);
    if (!got) return fail(got.error());
    if (*got == 0) {
      if (Result<void> ended = answer.closed(); !ended) return fail(ended.error());
      return answer.status();
    }
    Result<bool> more = answer.take(std::string_view(buffer.data(), *got));
    if (!more) return fail(more.error());
    if (!*more) return answer.status();
  }
}

}  // namespace

Result<int> loopbackGet(int port, const std::string& path, std::chrono::milliseconds deadline,
                        const BodySink& body) {
  Result<int> status = exchange(port, path, std::chrono::steady_clock::now() + deadline, body);
  if (!status) return requestFailure("http://127.0.0.1:" + std::to_string(port) + path, status.error().text);
  return status;
}
