#pragma once

#include <expected>
#include <optional>
#include <string>

// An error carries the text that the launcher logs or shows; nothing else is needed by callers.
struct Error {
  std::string text;
};

// The outcome of an operation that gives nothing but may fail: empty means success.
using Status = std::optional<Error>;

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline std::unexpected<Error> fail(std::string text) { return fail(Error{std::move(text)}); }
