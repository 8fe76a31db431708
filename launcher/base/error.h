#pragma once

#include <expected>
#include <string>
#include <utility>

// An error carries the text that the launcher logs or shows, and whether it may pass by itself.
struct Error {
  std::string text;
  // Another program held a file that the operation needed (on Windows a sharing violation or a
  // denied access, as a virus scanner or an open editor causes): the same operation may succeed
  // a moment later.
  bool held = false;
};

// The outcome of an operation that may fail: the value, or the error. Result<void> gives nothing
// but whether it worked. True on success, as std::expected is.
template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline std::unexpected<Error> fail(std::string text) { return fail(Error{std::move(text)}); }

// Drops an outcome on purpose, where a failure changes nothing for the caller: best-effort
// clean-up, or an operation whose failure the next step meets and reports anyway.
template <class T>
void ignoreError(const Result<T>&) {}

// Keeps the first failure of a series of steps that goes on past failures.
inline void keepFirstFailure(Result<void>& first, Result<void> next) {
  if (!next && first) first = std::move(next);
}
