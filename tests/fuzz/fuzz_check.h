#pragma once

#include <cstdio>
#include <cstdlib>

// A property the fuzz target holds the code to: when it fails, the input is a finding, kept by
// libFuzzer as a crash with this text above its stack.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", property);
  std::abort();
}
