#include "platform/win32/windows_api.h"

#include <winsock2.h>

#include "support/loopback_socket.h"

SocketHandle listenOnLoopback(int& port) {
  // Runs once per process, even if several threads arrive together. A failed start is remembered,
  // and later calls then return kNoSocket as well.
  static const bool started = [] {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }();
  if (!started) return kNoSocket;
  SOCKET server = socket(AF_INET, SOCK_STREAM, 0);
  if (server == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 16) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(server);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return static_cast<SocketHandle>(server);
}

SocketHandle acceptWithin(SocketHandle server, std::chrono::milliseconds wait) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(static_cast<SOCKET>(server), &ready);
  timeval limit{static_cast<long>(wait.count() / 1000), static_cast<long>(wait.count() % 1000 * 1000)};
  if (select(0, &ready, nullptr, nullptr, &limit) <= 0) return kNoSocket;
  SOCKET client = accept(static_cast<SOCKET>(server), nullptr, nullptr);
  if (client == INVALID_SOCKET) return kNoSocket;
  u_long nonBlocking = 1;
  ioctlsocket(client, FIONBIO, &nonBlocking);
  return static_cast<SocketHandle>(client);
}

namespace {

enum class Ready { read, write };

// Waits in short slices for the socket to be ready, so that a stop is seen; false once stopping.
// A socket that failed counts as ready: the next call on it tells.
bool readyUnlessStopping(SocketHandle s, Ready ready, const std::atomic<bool>& stopping) {
  while (!stopping) {
    fd_set set, failed;
    FD_ZERO(&set);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(s), &set);
    FD_SET(static_cast<SOCKET>(s), &failed);
    timeval slice{0, 50'000};
    if (select(0, ready == Ready::read ? &set : nullptr, ready == Ready::write ? &set : nullptr, &failed,
               &slice) != 0)
      return true;
  }
  return false;
}

}  // namespace

std::string readRequestHead(SocketHandle client, const std::atomic<bool>& stopping) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (!readyUnlessStopping(client, Ready::read, stopping)) break;
    int n = recv(static_cast<SOCKET>(client), buf, sizeof buf, 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  return request;
}

void sendAll(SocketHandle client, std::string_view bytes, const std::atomic<bool>& stopping) {
  while (!bytes.empty()) {
    if (!readyUnlessStopping(client, Ready::write, stopping)) return;
    int n = send(static_cast<SOCKET>(client), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void closeSocket(SocketHandle s) {
  // shutdown ends the connection itself, even if another handle to the socket exists, while
  // closesocket gives up just this handle.
  shutdown(static_cast<SOCKET>(s), SD_BOTH);
  closesocket(static_cast<SOCKET>(s));
}
