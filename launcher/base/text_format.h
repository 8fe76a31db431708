#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

// One argument of a printf-style message. "%s" and "%v" print texts unchanged, "%d" prints an
// integer in decimal, "%v" prints a flag as true or false, an outcome as its error's text
// ("<nil>" for success) and a duration in the short form 2s, 1m0s, 1.5s, 300ms.
class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(std::string(text)) {}
  FormatArg(const std::string& text) : value_(text) {}
  FormatArg(const char* text) : value_(std::string(text)) {}
  FormatArg(bool flag) : value_(flag) {}
  FormatArg(int number) : value_(static_cast<std::int64_t>(number)) {}
  FormatArg(long number) : value_(static_cast<std::int64_t>(number)) {}
  FormatArg(long long number) : value_(static_cast<std::int64_t>(number)) {}
  FormatArg(unsigned number) : value_(static_cast<std::int64_t>(number)) {}
  FormatArg(const Result<void>& error) : value_(error) {}
  FormatArg(const Error& error) : value_(Result<void>(fail(error))) {}
  template <class Rep, class Period>
  FormatArg(std::chrono::duration<Rep, Period> d)
      : value_(std::chrono::duration_cast<std::chrono::nanoseconds>(d)) {}

  std::string text() const;

 private:
  std::variant<std::string, bool, std::int64_t, Result<void>, std::chrono::nanoseconds> value_;
};

std::string formatMessage(std::string_view pattern, std::initializer_list<FormatArg> args);

template <class... Args>
std::string formatText(std::string_view pattern, const Args&... args) {
  return formatMessage(pattern, {FormatArg(args)...});
}

// The short duration form: 0s, 300ms, 1.5s, 2s, 1m0s, 2h0m0s.
std::string durationText(std::chrono::nanoseconds d);
