#include "platform/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/posix/owned_fd.h"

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

void whenSessionEnds(TaskGroup& tasks, std::function<void()> quit) {
  tasks.start([quit = std::move(quit)](StopToken token) {
    // The signals arrive on a descriptor, so that the wait for them also ends at a stop.
    sigset_t set = endingSignals();
    OwnedFd signals(signalfd(-1, &set, SFD_CLOEXEC));
    OwnedFd stopped(eventfd(0, EFD_CLOEXEC));
    StopWake wake(token, [&stopped] { signalEventFd(stopped); });
    pollfd fds[] = {{signals.get(), POLLIN, 0}, {stopped.get(), POLLIN, 0}};
    while (!token.stopRequested()) {
      if (::poll(fds, 2, -1) < 0) continue;  // interrupted
      if ((fds[0].revents & POLLIN) != 0) {
        quit();
        return;
      }
    }
  });
}

void endProcess(int code) { _exit(code); }
