// The faults that the fake agent acts out for the tests of a misbehaving agent: reading its input
// first, answering its health probes badly, flooding its output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "fake_agent/fake_agent.h"

namespace fs = std::filesystem;

namespace {

constexpr long long kHugeBody = 1LL << 30;

std::string answerHead(int status, const std::string& length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n";
  if (!length.empty()) head += "Content-Length: " + length + "\r\n";
  return head + "Connection: close\r\n\r\n";
}

bool sendJson(const SendBytes& send, int status, const std::string& body) {
  return send(answerHead(status, std::to_string(body.size())) + body);
}

// A gigabyte whose one JSON value would report print jobs, were it read to its end; sent as fast
// as the connection takes it, until the client goes.
void sendHuge(const SendBytes& send, bool announced) {
  const std::string start = "{\"Printing\": 2, \"Padding\": \"";
  const std::string end = "\"}";
  if (!send(answerHead(200, announced ? std::to_string(kHugeBody) : "")) || !send(start)) return;
  const std::string chunk(64 * 1024, 'a');
  for (long long left = kHugeBody - static_cast<long long>(start.size() + end.size()); left > 0;) {
    std::size_t part =
        left < static_cast<long long>(chunk.size()) ? static_cast<std::size_t>(left) : chunk.size();
    if (!send(std::string_view(chunk.data(), part))) return;
    left -= static_cast<long long>(part);
  }
  send(end);
}

// The answers by their word in answer.txt.
const std::map<std::string, std::function<void(const SendBytes&)>>& answers() {
  static const std::map<std::string, std::function<void(const SendBytes&)>> table = {
      {"idle", [](const SendBytes& send) { sendJson(send, 200, "{\"Printing\": 0}"); }},
      // Print jobs in progress, from an agent that is not ready: only the keep-awake monitor takes
      // it for an answer.
      {"busy", [](const SendBytes& send) { sendJson(send, 503, "{\"Printing\": 2}"); }},
      {"silent",
       [](const SendBytes&) {
         for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
       }},
      {"random",
       [](const SendBytes& send) {
         std::mt19937 bits(7);
         std::string noise(64 * 1024, '\0');
         for (char& c : noise) c = static_cast<char>(bits());
         send(noise);
       }},
      {"not_http", [](const SendBytes& send) { send("220 mail.example ESMTP ready\r\n"); }},
      {"json_array", [](const SendBytes& send) { sendJson(send, 200, "[{\"Printing\": 2}]"); }},
      {"json_text", [](const SendBytes& send) { sendJson(send, 200, "{\"Printing\": \"2\"}"); }},
      {"huge_length", [](const SendBytes& send) { sendHuge(send, true); }},
      {"huge_close", [](const SendBytes& send) { sendHuge(send, false); }},
  };
  return table;
}

// The answer that answer.txt names; read again while it names none, as the test may be writing it.
std::string answerNow() {
  for (;;) {
    std::ifstream in("answer.txt");
    std::string kind;
    in >> kind;
    if (answers().count(kind)) return kind;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void noteRequest(const std::string& kind) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::ofstream("requests.txt", std::ios::app | std::ios::binary) << kind << " " << ownPid() << "\n";
}

void answer(const SendBytes& send) {
  const std::string kind = answerNow();
  noteRequest(kind);
  answers().at(kind)(send);
}

// Bytes read from standard input until its end.
long long readInput() {
  long long n = 0;
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, stdin)) > 0;) n += static_cast<long long>(got);
  return n;
}

// Lines as a busy agent prints them: short, formatted, one write each, as fast as it can.
void flood(std::chrono::seconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  long long n = 0;
  char line[128];
  while (std::chrono::steady_clock::now() < until) {
    const int stream = n % 2 == 0 ? 1 : 2;
    int size = std::snprintf(line, sizeof line, "%lld %s job %lld: page %lld of 40 sent to the printer\n", n,
                             stream == 1 ? "out" : "err", n / 40, n % 40 + 1);
    writeStandard(stream, std::string_view(line, static_cast<std::size_t>(size)));
    ++n;
  }
  writeStandard(1, "flood end " + std::to_string(n) + "\n");
  std::ofstream("flood.txt.tmp") << n;
  fs::rename("flood.txt.tmp", "flood.txt");
}

}  // namespace

void actOutFaults(const std::map<std::string, std::string>& b) {
  if (b.count("input")) std::ofstream("input.txt") << readInput();
  if (b.count("answer")) {
    const char* port = std::getenv("KLV_PORT");
    std::thread([port = port ? std::atoi(port) : 8090] {
      serveEachConnection(port, [](const std::string&, const SendBytes& send) { answer(send); });
    }).detach();
  }
  if (b.count("flood_s")) flood(std::chrono::seconds(std::stol(b.at("flood_s"))));
}
