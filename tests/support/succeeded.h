#pragma once

#include <gtest/gtest.h>

#include "base/error.h"

// An outcome as an assertion: a failure shows the error's text.
template <class T>
::testing::AssertionResult succeeded(const Result<T>& r) {
  if (r) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.error().text;
}
