/*
 * Implements the loopback socket calls with POSIX sockets. Failures and timeouts are not told
 * apart: a listener or connection that cannot be had is kNoSocket, and reading or sending simply
 * stops.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
  int client = accept4(static_cast<int>(server), nullptr, nullptr, SOCK_CLOEXEC);
  return client < 0 ? kNoSocket : client;
}

std::string readRequestHead(SocketHandle client) {
  std::string request;
  char buf[4096];
  // The whole text is searched each time, since the empty line may be split between two reads.
  // Bytes of a body that arrive with the head are returned too.
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = read(static_cast<int>(client), buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  return request;
}

void sendAll(SocketHandle client, std::string_view bytes) {
  while (!bytes.empty()) {
    // A client that stopped reading gives an error here, not SIGPIPE.
    ssize_t n = send(static_cast<int>(client), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    // send may take only part of the bytes; the rest goes in the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void closeSocket(SocketHandle s) { close(static_cast<int>(s)); }
