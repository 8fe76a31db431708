/*
 * Gives the fake agent its POSIX side: raw descriptor output, re-spawning itself, and two small
 * loopback servers. Both servers listen, accept and read a request's head the same way, then part:
 * serveHTTP answers one client after the other on the calling thread, while serveEachConnection
 * gives each client a detached thread. Neither returns once it listens, so callers that have more
 * to do run them on a thread.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "fake_agent/fake_agent.h"

extern char** environ;

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

long ownPid() { return getpid(); }

std::string ownPath() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// Also serves client sockets, as serveHTTP passes one; a short write goes on with the rest.
void writeStandard(int stream, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(stream, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void startChild(const std::vector<std::string>& arguments) {
  std::string self = ownPath();
  std::vector<std::string> store = {self};
  store.insert(store.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Taken only once store is complete: growing it could move the strings and leave these pointers
  // dangling.
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ);
}

// setsid fails for a process group leader; a child from startChild stays in its parent's group, so
// it is none.
bool leaveProcessGroup() { return setsid() >= 0; }

namespace {

// A socket listening on 127.0.0.1:port, or -1.
int listenLoopback(int port, int backlog) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, backlog) != 0) {
    close(server);
    return -1;
  }
  return server;
}

// What the client sent up to the end of its request's head, or until it stopped sending.
std::string readHead(int client) {
  std::string head;
  char buf[4096];
  // Searches all that has come so far, since the blank line may be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = read(client, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

}  // namespace

void serveHTTP(int port, const std::function<std::string(const std::string& head)>& reply) {
  int server = listenLoopback(port, 16);
  if (server < 0) return;
  for (;;) {
    int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // A reply that blocks holds up every later client, which waits in the backlog.
    std::string answer = reply(readHead(client));
    writeStandard(client, answer);
    close(client);
  }
}

void serveEachConnection(int port,
                         std::function<void(const std::string& head, const SendBytes& send)> answer) {
  int server = listenLoopback(port, 64);
  if (server < 0) return;
  for (;;) {
    int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Client and answer are captured by value because the detached thread outlives this turn of
    // the loop.
    std::thread([client, answer] {
      // MSG_NOSIGNAL: a client that has gone ends the answer, not the agent.
      answer(readHead(client), [client](std::string_view bytes) {
        while (!bytes.empty()) {
          ssize_t n = send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
      });
      close(client);
    }).detach();
  }
}
