#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

// A TCP connection to a port of this machine's loopback address 127.0.0.1, whose every step ends
// by a deadline on the monotonic clock: a server that accepts and then never answers, or whose
// queue of connections is full, holds it up no longer. Closed when the object goes.
class LoopbackConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  virtual ~LoopbackConnection() = default;
  // Sends all of bytes.
  [[nodiscard]] virtual Result<void> send(std::string_view bytes, Deadline deadline) = 0;
  // Receives what has come, at most buffer's size; 0 at the end of the connection.
  [[nodiscard]] virtual Result<std::size_t> receive(std::span<char> buffer, Deadline deadline) = 0;
};

// Connects to 127.0.0.1:port. An error reads "dial tcp 127.0.0.1:<port>: <cause>".
[[nodiscard]] Result<std::unique_ptr<LoopbackConnection>> connectLoopback(
    int port, LoopbackConnection::Deadline deadline);

// The cause of a step that passed its deadline.
inline constexpr std::string_view kDeadlinePassed = "i/o timeout";
