// The real launcher ends the same way whether the user chooses Quit in its menu or the desktop
// session ends: exit code 0, and its agent gone with it.
#include <signal.h>

#include <gtest/gtest.h>

#include "posix/private_session_bus.h"
#include "posix/tray_host.h"
#include "support/agent_installation.h"
#include "support/launcher_sandbox.h"

using namespace std::chrono_literals;

namespace {

// Starts the launcher and waits until its first agent has started.
std::unique_ptr<ChildProcess> startWithAgent(const LauncherSandbox& box, const ChildOptions& options) {
  auto launcher = std::make_unique<ChildProcess>(options);
  EXPECT_TRUE(eventually([&] { return !box.agentStarts().empty(); })) << "no agent started";
  return launcher;
}

void expectQuitWithItsAgent(const LauncherSandbox& box, ChildProcess& launcher) {
  EXPECT_EQ(launcher.wait(30s), std::optional<int>(0));
  for (long pid : box.agentStarts()) EXPECT_TRUE(eventually([&] { return !processAlive(pid); })) << pid;
}

}  // namespace

TEST(LauncherQuit, TheEndingSignalsTakeTheQuitPath) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    LauncherSandbox box;
    auto launcher = startWithAgent(box, box.options());
    ::kill(static_cast<pid_t>(launcher->pid()), signal);
    expectQuitWithItsAgent(box, *launcher);
  }
}

TEST(LauncherQuit, TheMenuOnTheSessionBusShowsTheLauncherAndItsQuitEntryEndsIt) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  TrayHost host(bus.address());
  ASSERT_TRUE(host.startWatcher());

  LauncherSandbox box;
  ChildOptions options = box.options();
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  options.environment["LANGUAGE"] = "de";
  auto launcher = startWithAgent(box, options);
  ASSERT_TRUE(host.pump([&] { return !host.registered().empty(); }, 30s))
      << "the launcher registered no item";
  std::string item = host.registered().front();

  auto layout = host.layout(item, {"label", "type"});
  ASSERT_TRUE(layout) << layout.error().text;
  const std::vector<TrayHost::Row>& rows = layout->second;
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].label, "Kelvarine öffnen");
  EXPECT_EQ(rows[1].type, "separator");
  EXPECT_EQ(rows[7].label, "Beenden");

  ASSERT_TRUE(host.event(item, rows[7].id, "clicked"));
  expectQuitWithItsAgent(box, *launcher);
  EXPECT_FALSE(host.nameHasOwner(item));
}
