#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "support/endless_input.h"

struct EndlessInput::Impl {
  int savedInput = -1;
  int writeEnd = -1;
};

// The test's own standard input becomes the pipe's reading end, which the programs it starts
// inherit; its writing end stays with the test alone.
EndlessInput::EndlessInput() : impl_(std::make_unique<Impl>()) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
  impl_->writeEnd = ends[1];
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  impl_->savedInput = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
}

EndlessInput::~EndlessInput() {
  if (impl_->savedInput >= 0) {
    dup2(impl_->savedInput, STDIN_FILENO);
    close(impl_->savedInput);
  } else {
    close(STDIN_FILENO);
  }
  close(impl_->writeEnd);
}
