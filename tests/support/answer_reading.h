#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http_answer.h"

// What HttpAnswerReader made of an answer's bytes.
struct AnswerReading {
  int status = 0;
  std::string body;
  bool ended = false;   // the reader wanted no more before the connection's end
  std::string error{};  // of take or closed, "" for none, kTextless for an error without a text

  bool operator==(const AnswerReading&) const = default;
};

inline constexpr const char* kTextless = "(an error without a text)";

inline std::string errorText(const Error& e) { return e.text.empty() ? kTextless : e.text; }

// Feeds the pieces in order, then tells of the connection's end unless the reader ended first.
// The sink keeps at most limit bytes and refuses more once it holds them; without wantBody the
// reader has no sink.
inline AnswerReading readAnswerPieces(const std::vector<std::string>& pieces,
                                      std::optional<std::size_t> limit, bool wantBody = true) {
  AnswerReading r;
  HttpAnswerReader::BodySink sink;
  if (wantBody) {
    sink = [&r, limit](std::string_view piece) {
      r.body.append(limit ? piece.substr(0, *limit - r.body.size()) : piece);
      return !limit || r.body.size() < *limit;
    };
  }
  HttpAnswerReader reader(sink);
  for (const std::string& piece : pieces) {
    Result<bool> more = reader.take(piece);
    if (!more || !*more) {
      if (!more) r.error = errorText(more.error());
      r.ended = more.has_value();
      r.status = reader.status();
      return r;
    }
  }
  if (Result<void> closed = reader.closed(); !closed) r.error = errorText(closed.error());
  r.status = reader.status();
  return r;
}
