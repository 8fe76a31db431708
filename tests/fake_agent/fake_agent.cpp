// Stands in for Node.js in the tests: it is started as the agent's runtime with the agent's
// script as its argument, and does what the file fake-agent.txt in its working folder says:
//   report=1          write report.txt: argument, working folder, pid and environment
//   stdout=TEXT       print TEXT ("\n" and "\0" stand for a line feed and a zero byte)
//   stderr=TEXT       the same on standard error
//   bytes=N           print N bytes of a pattern
//   health=STATUS     serve /health on KLV_PORT with this status and {"Printing": printing=N};
//                     printing=file reads N from printing.txt at each request (0 without it)
//   health_after=K    answer 503 to the first K requests
//   health_hang=1     take requests but never answer them
//   health_delay_ms=M answer each request M ms after it came
//   child=1           start a child that inherits the output and runs until killed (child.pid;
//                     every child also adds its pid to children.txt)
//   child=escaped     the same, and the child leaves the agent's process group (POSIX)
//   sleep_ms=M        wait M ms before ending
//   exit=N            end with exit code N; without it the agent runs until killed
//   exit_starts=K     end as exit= says in the first K starts from this folder only; every
//                     later start runs until killed
//   input=read        read standard input to its end before serving or printing anything, and
//                     write the count of bytes read to input.txt
//   answer=file       serve KLV_PORT, each connection on a thread of its own, answering every
//                     request as answer.txt says at that moment (one word: idle, busy, silent,
//                     random, not_http, json_array, json_text, huge_length, huge_close; see
//                     fake_agent_faults.cpp) and adding a line to requests.txt: the word
//                     and its own pid
//   flood_s=S         for S seconds print short numbered lines as fast as it can, one write each,
//                     by turns on standard output and standard error; then print "flood end N"
//                     (N the lines printed) and write N to flood.txt
// Every start appends its pid to starts.txt.
#include "fake_agent/fake_agent.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> readBehaviour() {
  std::map<std::string, std::string> b;
  std::ifstream in("fake-agent.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) b[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return b;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

void writeAtomically(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
  }
  fs::rename(tmp, path);
}

void report(const std::string& argument) {
  std::ostringstream r;
  r << "argument=" << argument << "\n";
  auto cwd = fs::current_path().u8string();
  r << "cwd=" << std::string(cwd.begin(), cwd.end()) << "\n";
  r << "pid=" << ownPid() << "\n";
  for (const std::string& e : environmentEntries()) r << "env=" << e << "\n";
  writeAtomically("report.txt", r.str());
}

void printBytes(long long n) {
  std::string chunk(64 * 1024, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
  chunk.back() = '\n';
  while (n > 0) {
    std::size_t part = n < static_cast<long long>(chunk.size()) ? static_cast<std::size_t>(n) : chunk.size();
    writeStandard(1, std::string_view(chunk.data(), part));
    n -= static_cast<long long>(part);
  }
}

// A whole HTTP answer for a request head, by the path it asks for.
std::string httpReply(const std::string& head,
                      const std::function<std::pair<int, std::string>(const std::string&)>& answer) {
  std::size_t start = head.find(' ') + 1;
  auto [status, body] = answer(head.substr(start, head.find(' ', start) - start));
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The Printing count to report: the behaviour's number, or what printing.txt says now.
std::string printingNow(const std::string& printing) {
  if (printing != "file") return std::to_string(std::stoi(printing));
  std::ifstream in("printing.txt");
  long n = 0;
  in >> n;
  return std::to_string(n);
}

// How many agents were started from this folder, this one included.
std::size_t startsSoFar() {
  std::size_t n = 0;
  std::ifstream in("starts.txt");
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

[[noreturn]] void runAsChild(const std::string& pidFile, bool escape) {
  if (escape && !leaveProcessGroup()) std::exit(2);
  { std::ofstream(fs::path(pidFile).parent_path() / "children.txt", std::ios::app) << ownPid() << "\n"; }
  // Written whole under another name first: whoever sees the file sees the pid in it.
  { std::ofstream(pidFile + ".tmp") << ownPid(); }
  fs::rename(pidFile + ".tmp", pidFile);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") runAsChild(argv[2], argc >= 4);
  std::map<std::string, std::string> b = readBehaviour();
  { std::ofstream("starts.txt", std::ios::app) << ownPid() << "\n"; }
  if (b.count("exit_starts") && startsSoFar() > std::stoul(b["exit_starts"])) b.erase("exit");
  if (b.count("report")) report(argc >= 2 ? argv[1] : "");
  if (b.count("stdout")) writeStandard(1, unescape(b["stdout"]));
  if (b.count("stderr")) writeStandard(2, unescape(b["stderr"]));
  if (b.count("bytes")) printBytes(std::stoll(b["bytes"]));
  if (b.count("child")) {
    std::vector<std::string> arguments = {"--child", (fs::current_path() / "child.pid").string()};
    if (b["child"] == "escaped") arguments.push_back("--escaped");
    fs::remove("child.pid");
    startChild(arguments);
    // On from here only once the child runs, so that a test knows every child that was started.
    while (!fs::exists("child.pid")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  actOutFaults(b);
  if (b.count("health")) {
    int status = std::stoi(b["health"]);
    const std::string printing = b.count("printing") ? b["printing"] : "0";
    int after = b.count("health_after") ? std::stoi(b["health_after"]) : 0;
    bool hang = b.count("health_hang") > 0;
    const auto delay =
        std::chrono::milliseconds(b.count("health_delay_ms") ? std::stol(b["health_delay_ms"]) : 0);
    const char* port = std::getenv("KLV_PORT");
    std::thread([=] {
      std::atomic<int> seen{0};
      serveHTTP(port ? std::atoi(port) : 8090, [&](const std::string& head) {
        while (hang) std::this_thread::sleep_for(std::chrono::hours(1));
        std::this_thread::sleep_for(delay);
        return httpReply(head, [&](const std::string& path) -> std::pair<int, std::string> {
          if (path != "/health") return {404, "not found"};
          if (seen++ < after) return {503, "starting"};
          return {status, "{\"Printing\": " + printingNow(printing) + "}"};
        });
      });
    }).detach();
  }
  if (b.count("sleep_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(b["sleep_ms"])));
  if (b.count("exit")) return std::stoi(b["exit"]);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
