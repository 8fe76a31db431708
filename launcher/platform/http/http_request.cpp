#include "platform/http/http_request.h"

#include <algorithm>
#include <string>

#include "platform/http/url_reference.h"
#include "platform/http_client.h"

namespace {

constexpr int kMaxRedirects = 10;

}  // namespace

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<void> mayFollowRedirect(int redirectsSoFar, std::string_view from, std::string_view to) {
  if (redirectsSoFar >= kMaxRedirects)
    return fail("stopped after " + std::to_string(kMaxRedirects) + " redirects");
  if (leavesHttps(from, to)) return fail(refusedRedirect(to));
  return {};
}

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
