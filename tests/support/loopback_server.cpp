#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

LoopbackServer::LoopbackServer() : listener_(listenOnLoopback(port_)), answer_(httpAnswer(200, "")) {
  if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on a loopback port");
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // Nothing has to be woken: the serving loops check this flag after waits of at most 50 ms.
  stopping_ = true;
  thread_.join();
  closeSocket(listener_);
}

void LoopbackServer::answer(std::optional<std::string> bytes) {
  std::lock_guard lock(mu_);
  answer_ = std::move(bytes);
}

void LoopbackServer::serve() {
  while (!stopping_) {
    SocketHandle client = acceptWithin(listener_, 50ms);
    if (client == kNoSocket) continue;
    readRequestHead(client, stopping_);
    ++requests_;
    std::optional<std::string> bytes;
    {
      std::lock_guard lock(mu_);
      bytes = answer_;
    }
    if (bytes) {
      sendAll(client, *bytes, stopping_);
    } else {
      while (!stopping_) std::this_thread::sleep_for(20ms);
    }
    closeSocket(client);
  }
}

// The length counts bytes of the body: "{}" gives Content-Length: 2.
std::string httpAnswer(int status, std::string_view body) {
  std::string text = "HTTP/1.1 ";
  text.append(std::to_string(status)).append(" X\r\nContent-Type: application/json\r\nContent-Length: ");
  text.append(std::to_string(body.size())).append("\r\nConnection: close\r\n\r\n").append(body);
  return text;
}
