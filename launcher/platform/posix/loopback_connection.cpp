#include "platform/loopback_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"

namespace {

// Waits until the socket is ready for events or the deadline passes; false at the deadline.
bool readyBy(int fd, short events, LoopbackConnection::Deadline deadline) {
  for (;;) {
    // Rounded up, so that 0.3 ms left becomes a wait of 1 ms; rounding down would give 0 and
    // report the deadline too early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // The cap keeps a distant deadline within poll's int. A wait that ends at the cap returns 0,
    // and the loop works out the remaining time afresh.
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the next call on the socket tells what failed
  }
}

class PosixLoopbackConnection final : public LoopbackConnection {
 public:
  explicit PosixLoopbackConnection(OwnedFd fd) : fd_(std::move(fd)) {}

  Result<void> send(std::string_view bytes, Deadline deadline) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error here, where SIGPIPE
      // would by default end the process.
      const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n >= 0) {
        // The socket may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!readyBy(fd_.get(), POLLOUT, deadline)) return fail(std::string(kDeadlinePassed));
      } else if (errno != EINTR) {
        return fail(posixError("write", errno));
      }
    }
    return {};
  }

  Result<std::size_t> receive(std::span<char> buffer, Deadline deadline) override {
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
      // With a non-empty buffer, 0 means that the peer has finished sending. Fewer bytes than the
      // buffer holds is a normal result.
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!readyBy(fd_.get(), POLLIN, deadline)) return fail(std::string(kDeadlinePassed));
      } else if (errno != EINTR) {
        return fail(posixError("read", errno));
      }
    }
  }

 private:
  OwnedFd fd_;
};

}  // namespace

Result<std::unique_ptr<LoopbackConnection>> connectLoopback(int port, LoopbackConnection::Deadline deadline) {
  const std::string context = "dial tcp 127.0.0.1:" + std::to_string(port);
  OwnedFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(posixError(context + ": socket", errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(posixError(context + ": connect", errno));
    if (!readyBy(fd.get(), POLLOUT, deadline)) return fail(context + ": " + std::string(kDeadlinePassed));
    int error = 0;
    socklen_t size = sizeof error;
    // Writable means only that the attempt is over, not that it succeeded; SO_ERROR holds its
    // outcome, 0 for a connection made.
    getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return fail(posixError(context + ": connect", error));
  }
  return std::make_unique<PosixLoopbackConnection>(std::move(fd));
}
