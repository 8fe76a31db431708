#include "platform/http/url_reference.h"

#include <cctype>
#include <vector>

namespace {

bool isSchemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// Whether the reference starts with "scheme:".
bool hasScheme(std::string_view reference) {
  std::size_t colon = reference.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < colon; ++i)
    if (!isSchemeChar(reference[i], i == 0)) return false;
  return true;
}

// The path with its "." and ".." segments resolved; it starts with "/".
std::string withoutDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  bool trailing = false;
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(at, end - at);
    trailing = segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    at = end + 1;
  }
  std::string out;
  for (std::string_view segment : kept) out.append("/").append(segment);
  if (trailing || out.empty()) out.push_back('/');
  return out;
}

}  // namespace

std::string resolveReference(std::string_view base, std::string_view reference) {
  reference = reference.substr(0, reference.find('#'));
  if (hasScheme(reference)) return std::string(reference);
  std::size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(reference);
  std::string_view scheme = base.substr(0, schemeEnd + 1);  // with its ':'
  if (reference.starts_with("//")) return std::string(scheme).append(reference);
  std::size_t authorityEnd = base.find_first_of("/?#", schemeEnd + 3);
  if (authorityEnd == std::string_view::npos) authorityEnd = base.size();
  std::string origin(base.substr(0, authorityEnd));
  std::string_view basePath = base.substr(authorityEnd);
  basePath = basePath.substr(0, basePath.find_first_of("?#"));
  if (reference.empty())
    return origin.append(base.substr(authorityEnd, base.find('#', authorityEnd) - authorityEnd));
  if (reference.starts_with('?')) return origin.append(basePath.empty() ? "/" : basePath).append(reference);
  std::size_t queryAt = reference.find('?');
  std::string_view path = reference.substr(0, queryAt);
  std::string_view query = queryAt == std::string_view::npos ? std::string_view() : reference.substr(queryAt);
  std::string merged;
  if (path.starts_with('/')) {
    merged = path;
  } else {
    std::size_t lastSlash = basePath.rfind('/');
    merged = lastSlash == std::string_view::npos ? "/" : std::string(basePath.substr(0, lastSlash + 1));
    merged.append(path);
  }
  return origin.append(withoutDotSegments(merged)).append(query);
}

namespace {

bool hasSchemeOf(std::string_view address, std::string_view scheme) {
  if (address.size() <= scheme.size() || address[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
  return true;
}

}  // namespace

bool leavesHttps(std::string_view from, std::string_view to) {
  return hasSchemeOf(from, "https") && hasSchemeOf(to, "http");
}

std::string refusedRedirect(std::string_view to) {
  std::string cause = "redirect from https to http refused (";
  cause.append(to).append(")");
  return cause;
}
