/*
 * Runs a dbus-daemon as a child process for a test and supplies the client side to talk to it. The
 * constructor writes a configuration into a temporary folder, spawns the daemon and tries
 * connections until one can be started; only then is the address stored. connectToBus opens a
 * connection to such an address, and pumpBus drives it on the calling thread.
 */
#include "posix/private_session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <vector>

#include "support/child_process.h"

extern char** environ;

namespace {

// Anyone may own any name and talk to anyone: the bus is the test's alone.
constexpr const char* kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

bool answers(const std::string& address) {
  // Each try takes a new connection. Until the daemon listens on its socket the start fails, and
  // the caller tries again.
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  bool ok = sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
            sd_bus_start(bus) >= 0;
  sd_bus_flush_close_unref(bus);
  return ok;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  std::string socket = pathText(dir_ / "bus");
  std::string config = kConfig;
  // 8 is the length of the placeholder, so "unix:path=@SOCKET@" keeps its prefix and ends in the
  // real path.
  config.replace(config.find("@SOCKET@"), 8, socket);
  std::string configPath = pathText(dir_ / "session.conf");
  writeFileText(configPath, config);

  std::string configArgument = "--config-file=";
  configArgument.append(configPath);
  // --nofork keeps the daemon in the spawned process, so that daemon_ is the pid the destructor
  // must signal and reap.
  std::vector<char*> argv{const_cast<char*>("dbus-daemon"), configArgument.data(),
                          const_cast<char*>("--nofork"), nullptr};
  // The daemon's complaints (no right to raise its descriptor limit, say) go to a file of its own.
  std::string errors = pathText(dir_ / "daemon.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // A failed spawn leaves the pid unspecified; -1 tells the destructor that there is nothing to
    // end.
    daemon_ = -1;
    return;
  }
  std::string address = "unix:path=";
  address.append(socket);
  if (eventually([&] { return answers(address); }, std::chrono::seconds(10))) address_ = address;
}

PrivateSessionBus::~PrivateSessionBus() {
  if (daemon_ < 0) return;
  kill(daemon_, SIGTERM);
  // Waits for the daemon's exit before the members go, and with them the folder that holds its
  // socket.
  waitpid(daemon_, nullptr, 0);
}

BusConnection connectToBus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  BusConnection connection(bus);
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0)
    return nullptr;
  return connection;
}

bool pumpBus(sd_bus* bus, const std::function<bool()>& check, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One call handles at most one message, so the queue is emptied before check looks at the
    // result.
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    if (check()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    // The limit is in microseconds: after 50 ms without traffic check runs again, which also
    // catches changes made by other threads.
    sd_bus_wait(bus, 50'000);
  }
}
