#include "platform/session.h"

#include <signal.h>
#include <unistd.h>

#include "base/tasks.h"

namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void prepareSessionEnd() {
  // Blocked here, before any thread exists, so that every later thread inherits the mask and
  // the signals wait for sigwait instead of ending the process with another exit code.
  sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A pipe whose reader has gone gives an error to the writer, not the end of the launcher.
  signal(SIGPIPE, SIG_IGN);
}

void whenSessionEnds(std::function<void()> quit) {
  startTask([quit = std::move(quit)] {
    sigset_t set = endingSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    quit();
  });
}

void endProcess(int code) { _exit(code); }
