#pragma once

#include <memory>

// While it lives, the programs that the test starts get a standard input that never ends: a pipe
// that the test holds open and never writes to. Where a started program takes no standard input
// from the test (a Windows program with a window of its own), it changes nothing.
class EndlessInput {
 public:
  EndlessInput();
  EndlessInput(const EndlessInput&) = delete;
  EndlessInput& operator=(const EndlessInput&) = delete;
  ~EndlessInput();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
