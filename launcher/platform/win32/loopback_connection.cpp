#include "platform/win32/windows_api.h"
// After windows.h, which it builds on.
#include <winsock2.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/loopback_connection.h"
#include "platform/win32/windows_error.h"

namespace {

// Winsock, started once for the process's life.
bool winsockStarted() {
  // The result is kept, so a failed start is not tried again.
  static const bool started = [] {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }();
  return started;
}

// Sole owner of a socket: a move leaves INVALID_SOCKET behind, so that closesocket runs only once.
class OwnedSocket {
 public:
  explicit OwnedSocket(SOCKET s) : s_(s) {}
  OwnedSocket(OwnedSocket&& o) noexcept : s_(std::exchange(o.s_, INVALID_SOCKET)) {}
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  ~OwnedSocket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

enum class Wait { read, write };

// Waits until the socket is ready or the deadline passes, with select's relative time-out worked
// out afresh from the steady clock each time; false at the deadline. A connection that failed
// counts as ready: the next call on the socket tells how.
bool readyBy(SOCKET s, Wait wait, LoopbackConnection::Deadline deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // One round waits at most 60 seconds, which keeps the count within timeval's long; 2.5 seconds
    // become 2 and 500000.
    const long long us = std::min<long long>(left.count(), 60'000'000);
    timeval limit{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    // Windows reports a failed non-blocking connect in this set and not in the write set; without
    // it the wait would last until the deadline.
    FD_SET(s, &failed);
    const int n = select(0, wait == Wait::read ? &ready : nullptr, wait == Wait::write ? &ready : nullptr,
                         &failed, &limit);
    // Only 0 means that this round timed out; an error of select also ends the wait.
    if (n != 0) return true;
  }
}

class WindowsLoopbackConnection final : public LoopbackConnection {
 public:
  explicit WindowsLoopbackConnection(OwnedSocket s) : s_(std::move(s)) {}

  // The deadline matters only when the socket would block. After a failure, part of the bytes may
  // already have been sent.
  Result<void> send(std::string_view bytes, Deadline deadline) override {
    while (!bytes.empty()) {
      const int n =
          ::send(s_.get(), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
      if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        if (!readyBy(s_.get(), Wait::write, deadline)) return fail(std::string(kDeadlinePassed));
      } else {
        return fail(windowsError("write", static_cast<unsigned long>(WSAGetLastError())));
      }
    }
    return {};
  }

  // Returns what the first successful recv gives, which may be less than the buffer holds; 0 for a
  // non-empty buffer means that the peer has ended its sending.
  Result<std::size_t> receive(std::span<char> buffer, Deadline deadline) override {
    for (;;) {
      const int n =
          ::recv(s_.get(), buffer.data(), static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 20)), 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (WSAGetLastError() != WSAEWOULDBLOCK)
        return fail(windowsError("read", static_cast<unsigned long>(WSAGetLastError())));
      if (!readyBy(s_.get(), Wait::read, deadline)) return fail(std::string(kDeadlinePassed));
    }
  }

 private:
  OwnedSocket s_;
};

}  // namespace

Result<std::unique_ptr<LoopbackConnection>> connectLoopback(int port, LoopbackConnection::Deadline deadline) {
  const std::string context = "dial tcp 127.0.0.1:" + std::to_string(port);
  if (!winsockStarted()) return fail(context + ": winsock cannot be started");
  OwnedSocket s(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (s.get() == INVALID_SOCKET) return fail(windowsError(context + ": socket", WSAGetLastError()));
  u_long nonBlocking = 1;
  // Must come before connect, which would otherwise block without regard to the deadline.
  if (ioctlsocket(s.get(), FIONBIO, &nonBlocking) != 0)
    return fail(windowsError(context + ": socket", WSAGetLastError()));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      return fail(windowsError(context + ": connect", WSAGetLastError()));
    if (!readyBy(s.get(), Wait::write, deadline)) return fail(context + ": " + std::string(kDeadlinePassed));
    int error = 0;
    int size = sizeof error;
    // Readiness tells only that the attempt is over; SO_ERROR holds its outcome, 0 when connected.
    getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    if (error != 0) return fail(windowsError(context + ": connect", static_cast<unsigned long>(error)));
  }
  return std::make_unique<WindowsLoopbackConnection>(std::move(s));
}
