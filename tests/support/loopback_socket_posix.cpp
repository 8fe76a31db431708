#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/loopback_socket.h"

SocketHandle listenOnLoopback(int& port) {
  // Close-on-exec keeps the socket out of programs that the test starts, which could otherwise
  // hold the port open after the test has closed it.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) return kNoSocket;
  // The port stays 0, which asks the system for a free one; getsockname then reads back which it
  // chose.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 16) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(server);
    return kNoSocket;
  }
  // Written only on success, so a failed call leaves the caller's value as it was.
  port = ntohs(addr.sin_port);
  return server;
}

SocketHandle acceptWithin(SocketHandle server, std::chrono::milliseconds wait) {
  pollfd p{static_cast<int>(server), POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return kNoSocket;
  int client = accept4(static_cast<int>(server), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return client < 0 ? kNoSocket : client;
}

namespace {

// Waits in short slices for the socket to be ready, so that a stop is seen; false once stopping.
bool readyUnlessStopping(SocketHandle s, short events, const std::atomic<bool>& stopping) {
  pollfd p{static_cast<int>(s), events, 0};
  while (!stopping) {
    if (poll(&p, 1, 50) != 0) return true;
  }
  return false;
}

}  // namespace

std::string readRequestHead(SocketHandle client, const std::atomic<bool>& stopping) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (!readyUnlessStopping(client, POLLIN, stopping)) break;
    ssize_t n = read(static_cast<int>(client), buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  return request;
}

void sendAll(SocketHandle client, std::string_view bytes, const std::atomic<bool>& stopping) {
  while (!bytes.empty()) {
    if (!readyUnlessStopping(client, POLLOUT, stopping)) return;
    // A client that stopped reading gives an error here, not SIGPIPE.
    ssize_t n = send(static_cast<int>(client), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void closeSocket(SocketHandle s) { close(static_cast<int>(s)); }
