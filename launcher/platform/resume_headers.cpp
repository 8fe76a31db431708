#include <algorithm>

#include "platform/http_client.h"

std::vector<std::string> resumeHeaderLines(const ResumeFrom& resume) {
  if (resume.from <= 0 || resume.validator.empty()) return {};
  const bool control = std::ranges::any_of(
      resume.validator, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (control) return {};
  return {"Range: bytes=" + std::to_string(resume.from) + "-", "If-Range: " + resume.validator};
}
