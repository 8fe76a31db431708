#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The few socket calls of the tests' loopback server, one file per system.
using SocketHandle = std::intptr_t;  // -1: none
constexpr SocketHandle kNoSocket = -1;

// Listens on 127.0.0.1 at a port the system chooses, and gives that port; none on failure.
SocketHandle listenOnLoopback(int& port);
// The next connection, non-blocking, or none when none comes within the wait.
SocketHandle acceptWithin(SocketHandle server, std::chrono::milliseconds wait);
// Reads a request up to the end of its head (the empty line), up to the client's end, or until
// the server stops. A server thread must never block on a client for good: Wine does not always
// wake a blocked send or receive when the peer closes, and the server's end then never came.
std::string readRequestHead(SocketHandle client, const std::atomic<bool>& stopping);
// Sends bytes until all are sent, the client has gone, or the server stops.
void sendAll(SocketHandle client, std::string_view bytes, const std::atomic<bool>& stopping);
void closeSocket(SocketHandle s);

// A loopback port that nothing listens on now: a launcher's agent served there answers only
// its own launcher's probes, never those of a test beside it that keeps the agent's usual port.
inline int unusedLoopbackPort() {
  int port = 0;
  closeSocket(listenOnLoopback(port));
  return port;
}
