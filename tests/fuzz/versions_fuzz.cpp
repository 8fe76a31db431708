// Splits the input at line ends into three version texts and holds newer to an order on them.
// Among non-empty texts newer is a strict weak order: never newer than itself, never both ways,
// transitive, and "neither is newer" transitive too; a trailing ".0" changes nothing. The empty
// text stands apart, as documented: any non-empty text is newer than it, while it reads as "0"
// against a non-empty one, so that "" and "-1" are each newer than the other. That is why the
// order is checked among non-empty texts only, and the empty one against the documented rule.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/versions.h"
#include "fuzz_check.h"

namespace {

bool same(std::string_view a, std::string_view b) { return !newer(a, b) && !newer(b, a); }

void checkAgainstEmpty(std::string_view v) {
  require(newer(v, "") == !v.empty(), "any non-empty text is newer than the empty one");
  if (!v.empty()) require(newer("", v) == newer("0", v), "the empty text reads as 0 against a non-empty one");
}

void checkPair(std::string_view a, std::string_view b) {
  require(!newer(a, a), "no version is newer than itself");
  require(!(newer(a, b) && newer(b, a)), "never each newer than the other");
  require(same(a, std::string(a) + ".0"), "a trailing .0 changes nothing");
}

void checkTriple(std::string_view a, std::string_view b, std::string_view c) {
  if (newer(a, b) && newer(b, c)) require(newer(a, c), "newer is transitive");
  if (same(a, b) && same(b, c)) require(same(a, c), "equal versions are transitive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::array<std::string_view, 3> v;
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::size_t end = i + 1 < v.size() ? input.find('\n') : std::string_view::npos;
    v[i] = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  for (std::string_view x : v) checkAgainstEmpty(x);
  if (v[0].empty() || v[1].empty() || v[2].empty()) return 0;
  for (std::string_view x : v)
    for (std::string_view y : v) checkPair(x, y);
  for (std::string_view x : v)
    for (std::string_view y : v)
      for (std::string_view z : v) checkTriple(x, y, z);
  return 0;
}
