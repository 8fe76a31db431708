/*
 * Cleans, joins and classifies paths purely as text, under Windows and POSIX rules. The element
 * loop in cleanBody serves both systems and learns their separators through PathRules; the Windows
 * side first splits off the volume with volumeLength, so that ".." never eats a drive or share
 * name. Each join glues its elements together and hands the result to its own clean, while
 * extendedLength cleans before it adds a prefix.
 */
#include "base/paths.h"

namespace {

struct PathRules {
  char separator;
  bool (*isSeparator)(char);
};

// Cleans the part of a path behind its volume name.
std::string cleanBody(std::string_view path, const PathRules& rules) {
  const bool rooted = !path.empty() && rules.isSeparator(path[0]);
  std::string out;
  std::size_t dotdot = 0;  // out never shrinks below this: the root or leading ".." elements
  if (rooted) {
    out += rules.separator;
    dotdot = 1;
  }
  std::size_t r = rooted ? 1 : 0;
  const std::size_t n = path.size();
  // The end of the path also ends an element, so a last "." or ".." is recognised, while a name
  // such as "..a" stays ordinary.
  auto endsElement = [&](std::size_t i) { return i == n || rules.isSeparator(path[i]); };
  while (r < n) {
    if (rules.isSeparator(path[r])) {
      ++r;
    } else if (path[r] == '.' && endsElement(r + 1)) {
      ++r;
    } else if (path[r] == '.' && r + 1 < n && path[r + 1] == '.' && endsElement(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        // Walks back to the separator before the last element and cuts there: "/a/b" becomes "/a".
        // For "/a" the walk stops at dotdot, 1, which keeps the root.
        std::size_t w = out.size() - 1;
        while (w > dotdot && !rules.isSeparator(out[w])) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += rules.separator;
        out.append(2, '.');
        // A kept ".." joins the part that later ones can't remove: "a/../../b" empties out, then
        // gives "..", then "../b".
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += rules.separator;
      while (r < n && !rules.isSeparator(path[r])) out += path[r++];
    }
  }
  if (out.empty()) out.push_back('.');
  return out;
}

template <class Clean>
std::string joinWith(std::initializer_list<std::string_view> elements, char separator, Clean clean) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (any) joined += separator;
    joined += e;
    any = true;
  }
  // When every element is empty the result is empty text, not the "." that clean would give.
  return any ? clean(joined) : std::string();
}

}  // namespace

namespace windowsPaths {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t volumeLength(std::string_view path) {
  if (path.size() < 2) return 0;
  char c = path[0];
  if (path[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
  const std::size_t l = path.size();
  // UNC: two separators, a server name, a separator and a share name.
  if (l >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) && path[2] != '.') {
    // Stopping before l - 1 keeps the read after ++n inside the path. "\\server\share\a" finds its
    // separator at 8 and gives 14.
    for (std::size_t n = 3; n < l - 1; ++n) {
      if (!isSeparator(path[n])) continue;
      ++n;
      if (isSeparator(path[n]) || path[n] == '.') return 0;
      while (n < l && !isSeparator(path[n])) ++n;
      return n;
    }
  }
  return 0;
}

std::string clean(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  std::string volume(path.substr(0, volLen));
  for (char& c : volume)
    if (c == '/') c = '\\';
  std::string_view body = path.substr(volLen);
  if (body.empty()) {
    if (volLen > 1 && isSeparator(path[0])) return volume;  // a bare UNC share
    // A drive alone becomes "C:.", that drive's current folder, and an empty path ".".
    return volume + ".";
  }
  std::string cleaned = cleanBody(body, {'\\', &isSeparator});
  if (volLen == 0) {
    // "a/../c:" must not become the drive path "c:".
    std::size_t firstEnd = cleaned.find('\\');
    if (cleaned.substr(0, firstEnd).find(':') != std::string::npos) cleaned.insert(0, ".\\");
  }
  return volume + cleaned;
}

std::string join(std::initializer_list<std::string_view> elements) {
  return joinWith(elements, '\\', [](const std::string& p) { return clean(p); });
}

namespace {

// "\\?\..." and "\\.\...": paths in the system's own namespaces, never relative to a current drive or folder.
bool isDevicePath(std::string_view path) {
  return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
         (path[2] == '?' || path[2] == '.') && isSeparator(path[3]);
}

}  // namespace

bool isAbsolute(std::string_view path) {
  if (isDevicePath(path)) return true;
  const std::size_t volLen = volumeLength(path);
  // A drive name alone ("C:a") stands for that drive's current folder.
  return volLen > 2 || (volLen == 2 && path.size() > 2 && isSeparator(path[2]));
}

std::string extendedLength(std::string_view path) {
  // Must come before cleaning, which would turn "\\.\pipe\x" into "\pipe\x".
  if (isDevicePath(path)) return std::string(path);
  std::string cleaned = clean(path);
  if (!isAbsolute(cleaned)) return cleaned;
  // Dropping one of the two leading separators leaves the one that follows "UNC".
  if (volumeLength(cleaned) > 2) return "\\\\?\\UNC" + cleaned.substr(1);
  return "\\\\?\\" + cleaned;
}

}  // namespace windowsPaths

namespace posixPaths {

bool isSeparator(char c) { return c == '/'; }

std::string clean(std::string_view path) { return cleanBody(path, {'/', &isSeparator}); }

std::string join(std::initializer_list<std::string_view> elements) {
  return joinWith(elements, '/', [](const std::string& p) { return clean(p); });
}

}  // namespace posixPaths
