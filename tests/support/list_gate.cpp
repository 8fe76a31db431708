#include "support/list_gate.h"

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

ListGate::ListGate() : listener_(listenOnLoopback(port_)) {
  if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on a loopback port");
  thread_ = std::thread([this] { serve(); });
}

ListGate::~ListGate() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The thread uses the listener until it returns, so the socket is closed only after the join.
  thread_.join();
  closeSocket(listener_);
}

void ListGate::pass(std::string answer) {
  {
    std::lock_guard lock(mu_);
    passes_.push_back(std::move(answer));
  }
  changed_.notify_all();
}

void ListGate::open(std::string answer) {
  {
    std::lock_guard lock(mu_);
    always_ = std::move(answer);
  }
  changed_.notify_all();
}

std::optional<std::string> ListGate::nextAnswer() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return stopping_ || !passes_.empty() || always_; });
  // Passed answers go first, even after open, and each serves one request. On stopping with none
  // left, always_ may be empty, and serve then closes the connection unanswered.
  if (!passes_.empty()) {
    std::string answer = std::move(passes_.front());
    passes_.pop_front();
    return answer;
  }
  return always_;
}

void ListGate::serve() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    SocketHandle client = acceptWithin(listener_, 50ms);
    if (client == kNoSocket) continue;
    readRequestHead(client, stopping_);
    ++requests_;
    if (std::optional<std::string> answer = nextAnswer()) sendAll(client, *answer, stopping_);
    closeSocket(client);
  }
}
