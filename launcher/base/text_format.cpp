/*
 * Builds message texts from a pattern and typed arguments. formatMessage walks the pattern once
 * and takes the next argument at each verb; FormatArg::text then writes it according to the type
 * it holds, with durations going through durationText. That function picks a unit by magnitude and
 * leaves the decimal fraction to fixedPoint.
 */
#include "base/text_format.h"

#include <cstdlib>

namespace {

// Joins several lambdas into one callable, so that std::visit picks the one whose parameter fits
// the held type.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Writes v / 10^digits with its fraction, trailing zeros dropped ("1.5", "2", "0.25").
std::string fixedPoint(std::uint64_t v, int digits) {
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string out = std::to_string(v / scale);
  std::uint64_t frac = v % scale;
  if (frac == 0) return out;
  std::string fracText = std::to_string(frac);
  // Restores the leading zeros that to_string loses: 1050 with 3 digits has the fraction 50,
  // padded to "050" and trimmed to "05", which gives "1.05".
  fracText.insert(0, static_cast<std::size_t>(digits) - fracText.size(), '0');
  while (fracText.back() == '0') fracText.pop_back();
  return out + "." + fracText;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool negative = ns < 0;
  // Go through unsigned so that the most negative value has a magnitude too.
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  std::string out;
  if (u < 1000) {
    out = std::to_string(u) + "ns";
  } else if (u < 1000 * 1000) {
    out = fixedPoint(u, 3) + "µs";
  } else if (u < 1000ULL * 1000 * 1000) {
    out = fixedPoint(u, 6) + "ms";
  } else {
    // From one second up, whole minutes are split off first: 90.5 seconds leave 30.5 and 1 minute,
    // "1m30.5s". An hour is 60 minutes, so it gives "1h0m0s", with the zero parts kept.
    std::uint64_t secondsPart = u % (60ULL * 1000 * 1000 * 1000);
    std::uint64_t minutes = u / (60ULL * 1000 * 1000 * 1000);
    out = fixedPoint(secondsPart, 9) + "s";
    if (minutes > 0) {
      out = std::to_string(minutes % 60) + "m" + out;
      if (minutes >= 60) out = std::to_string(minutes / 60) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

std::string FormatArg::text() const {
  return std::visit(Overloaded{
                        [](const std::string& s) { return s; },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](std::int64_t n) { return std::to_string(n); },
                        [](const Result<void>& r) { return r ? std::string("<nil>") : r.error().text; },
                        [](std::chrono::nanoseconds d) { return durationText(d); },
                    },
                    value_);
}

std::string formatMessage(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A "%" that ends the pattern has no verb and is copied as it is.
    if (c != '%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    char verb = pattern[++i];
    if (verb == '%') {
      out += '%';
    } else if (next == args.end()) {
      out += std::string("%!") + verb + "(MISSING)";
    } else {
      // The verb's letter is not looked at here, so "%d" with a text argument prints the text.
      // Arguments left over at the end are ignored.
      out += (next++)->text();
    }
  }
  return out;
}
