/*
 * Joins and cleans paths by the POSIX rules and finds the running program's own file through
 * /proc.
 */
#include "platform/native_paths.h"

#include <unistd.h>

#include <vector>

#include "base/paths.h"

const char nativeSeparator = '/';

std::string joinPath(std::initializer_list<std::string_view> elements) { return posixPaths::join(elements); }

std::string cleanPath(std::string_view path) { return posixPaths::clean(path); }

std::optional<std::string> ownExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long path without an error, so a completely filled buffer counts as cut and
    // is doubled.
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}
