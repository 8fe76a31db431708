#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/loopback_socket.h"

// A plain HTTP server on a free loopback port, for answers that the fake agent cannot give. Each
// request gets the answer set last, then its connection closes.
class LoopbackServer {
 public:
  LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  int port() const { return port_; }
  // The bytes that later requests get, head and body as they stand; none: a request is taken
  // and never answered while the server runs.
  void answer(std::optional<std::string> bytes);
  // How many requests have been read so far.
  int requests() const { return requests_; }

 private:
  void serve();

  int port_ = 0;
  SocketHandle listener_ = kNoSocket;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::optional<std::string> answer_;
  std::thread thread_;
};

// A whole answer: the status line, the body's length, Connection: close, and the body.
std::string httpAnswer(int status, std::string_view body);
