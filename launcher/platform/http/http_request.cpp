#include "platform/http/http_request.h"

#include <algorithm>
#include <string>

#include "platform/http_client.h"

std::unexpected<Error> requestFailure(std::string_view url, std::string_view cause) {
  std::string text = "Get \"";
  text.append(url).append("\": ").append(cause);
  return fail(text);
}

std::vector<std::string> resumeHeaderLines(const BodyRange& resume) {
  const bool closed = resume.through >= resume.from && resume.from >= 0;
  if (!closed && (resume.from <= 0 || resume.validator.empty())) return {};
  const bool control = std::ranges::any_of(
      resume.validator, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (control) return {};
  std::vector<std::string> lines{"Range: bytes=" + std::to_string(resume.from) + "-" +
                                 (closed ? std::to_string(resume.through) : "")};
  if (!resume.validator.empty()) lines.push_back("If-Range: " + resume.validator);
  return lines;
}
