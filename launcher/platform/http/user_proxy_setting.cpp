#include "platform/http/user_proxy_setting.h"

#include <algorithm>
#include <vector>

#include "base/text_case.h"

namespace {

bool isSeparator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The non-empty entries of a list separated by ";" or blanks.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    auto end = std::find_if(list.begin(), list.end(), isSeparator);
    auto length = static_cast<std::size_t>(end - list.begin());
    if (length > 0) out.push_back(list.substr(0, length));
    list.remove_prefix(std::min(length + 1, list.size()));
  }
  return out;
}

// An IPv6 address without its brackets, lower case like any host.
std::string withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return lowerCase(host);
}

// Whether the text matches the pattern, in which "*" stands for any run of characters; both lower case.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string manualProxyFor(const UserProxySetting& setting, std::string_view scheme, std::string_view host) {
  if (bypassesProxy(setting.bypass, host)) return "";
  std::string wanted = lowerCase(scheme);
  std::string forAll;
  for (std::string_view entry : entries(setting.servers)) {
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (forAll.empty()) forAll = std::string(entry);
    } else if (lowerCase(entry.substr(0, eq)) == wanted) {
      return std::string(entry.substr(eq + 1));
    }
  }
  return forAll;
}

bool bypassesProxy(std::string_view bypass, std::string_view host) {
  std::string name = withoutBrackets(host);
  bool address = host.starts_with('[');
  for (std::string_view entry : entries(bypass)) {
    std::string pattern = withoutBrackets(entry);
    if (pattern == "<local>" ? !address && name.find('.') == std::string::npos : wildcardMatch(pattern, name))
      return true;
  }
  return false;
}

std::string firstProxyOf(std::string_view list) {
  std::vector<std::string_view> all = entries(list);
  return all.empty() ? std::string() : std::string(all.front());
}
