/*
 * Gives the fake agent its Windows side: process facts, raw output, a child copy of itself and two
 * small HTTP servers on loopback. Text from the system arrives as UTF-16 and leaves as UTF-8. Both
 * servers share the listening and head-reading helpers and loop for good once listening; they
 * return only when the port can't be had. One answers clients in turn, the other gives each client
 * a detached thread.
 */
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>

#include <cwchar>
#include <thread>

#include "fake_agent/fake_agent.h"

namespace {

// The first call only measures, the second fills. Lengths are passed explicitly, so no terminator
// is counted into the result.
std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings closed by an empty one: in "A=1\0B=2\0\0" each
  // step is 3 + 1 characters, and the second lands on the final NUL.
  for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) entries.push_back(utf8(e));
  FreeEnvironmentStringsW(block);
  return entries;
}

long ownPid() { return static_cast<long>(GetCurrentProcessId()); }

std::string ownPath() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return utf8(std::wstring(buf, n));
}

void writeStandard(int stream, std::string_view bytes) {
  HANDLE h = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    DWORD n = 0;
    // A write may take only part of the bytes, so the rest is offered again; stopping at n == 0
    // keeps a write without progress from looping forever.
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) return;
    bytes.remove_prefix(n);
  }
}

void startChild(const std::vector<std::string>& arguments) {
  wchar_t self[32768];
  GetModuleFileNameW(nullptr, self, 32768);
  std::wstring line = L"\"" + std::wstring(self) + L"\"";
  for (const std::string& a : arguments) {
    int n = MultiByteToWideChar(CP_UTF8, 0, a.data(), static_cast<int>(a.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, a.data(), static_cast<int>(a.size()), w.data(), n);
    line += L" \"" + w + L"\"";
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // Passing TRUE to CreateProcessW hands down only handles marked inheritable, so the output
  // handles are marked first.
  for (HANDLE h : {si.hStdOutput, si.hStdError})
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, hence the mutable line.data().
  if (CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                     &pi)) {
    // Closing these handles doesn't end the child; it runs on unwaited.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

bool leaveProcessGroup() { return false; }

namespace {

// A socket listening on 127.0.0.1:port, or INVALID_SOCKET.
SOCKET listenLoopback(int port, int backlog) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, backlog) != 0) {
    closesocket(server);
    return INVALID_SOCKET;
  }
  return server;
}

// What the client sent up to the end of its request's head, or until it stopped sending.
std::string readHead(SOCKET client) {
  std::string head;
  char buf[4096];
  // The whole head is searched each time, since the blank line may be split between two reads.
  // Bytes received after it stay in the result.
  while (head.find("\r\n\r\n") == std::string::npos) {
    int n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

}  // namespace

void serveHTTP(int port, const std::function<std::string(const std::string& head)>& reply) {
  SOCKET server = listenLoopback(port, 16);
  if (server == INVALID_SOCKET) return;
  for (;;) {
    SOCKET client = accept(server, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    std::string answer = reply(readHead(client));
    send(client, answer.data(), static_cast<int>(answer.size()), 0);
    shutdown(client, SD_BOTH);
    closesocket(client);
  }
}

void serveEachConnection(int port,
                         std::function<void(const std::string& head, const SendBytes& send)> answer) {
  SOCKET server = listenLoopback(port, 64);
  if (server == INVALID_SOCKET) return;
  for (;;) {
    SOCKET client = accept(server, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    // The thread outlives this iteration, so it copies the socket and the callback.
    std::thread([client, answer] {
      answer(readHead(client), [client](std::string_view bytes) {
        while (!bytes.empty()) {
          int n = send(client, bytes.data(), static_cast<int>(bytes.size()), 0);
          if (n <= 0) return false;
          bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
      });
      shutdown(client, SD_BOTH);
      closesocket(client);
    }).detach();
  }
}
