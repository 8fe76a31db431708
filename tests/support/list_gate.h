#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/loopback_socket.h"

// A plain HTTP server on a free loopback port that stands in for the version list's address and
// lets the launcher's checks through one at a time: each request takes the next answer that the
// test passed and is held, unanswered, while there is none. Between two passes the launcher's
// periodic updater is known to wait in its request, touching nothing else.
class ListGate {
 public:
  ListGate();
  ListGate(const ListGate&) = delete;
  ListGate& operator=(const ListGate&) = delete;
  ~ListGate();

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }
  // One request, the one held now or the next, gets these bytes (head and body).
  void pass(std::string answer);
  // Every request from now on, those held included, gets these bytes.
  void open(std::string answer);
  // How many requests have arrived so far, the one held included.
  int requests() const { return requests_; }

 private:
  void serve();
  std::optional<std::string> nextAnswer();

  int port_ = 0;
  SocketHandle listener_ = kNoSocket;
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::condition_variable changed_;
  std::atomic<bool> stopping_{false};
  std::deque<std::string> passes_;
  std::optional<std::string> always_;
  std::thread thread_;
};
