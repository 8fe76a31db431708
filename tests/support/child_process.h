#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A program that a test starts and watches: its own environment, working folder and standard
// error file; killed when the object goes, if it still runs.
struct ChildOptions {
  std::filesystem::path program;
  // Changes to the test's own environment: a value sets the variable, none removes it.
  std::map<std::string, std::optional<std::string>> environment;
  std::filesystem::path workingFolder;
  std::filesystem::path standardError;  // empty: inherited
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The exit code once the program has ended within the time; none if it still runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  long pid() const;
  // Asks the program to end as the end of the user's session does.
  void endSession();
  void kill();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Waits until check() holds, up to the time; gives the last answer.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The launcher executable that this build made, as a path of the system the tests run on.
std::filesystem::path builtLauncher();
// The launcher built for the tests that shorten its waits (tests/e2e/update_launcher_main.cpp): the
// end-to-end update tests and the restart tests.
std::filesystem::path builtUpdateLauncher();

// A path of the machine that builds and serves the tests, as the test process opens it: under
// Wine the same file on drive Z:.
std::filesystem::path buildPath(const std::string& path);

// Sets (or, with none, removes) a variable of the test process's own environment.
void setProcessEnv(const std::string& name, const std::optional<std::string>& value);
