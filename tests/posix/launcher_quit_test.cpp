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

  // The item registers before its menu is filled in, which a slow start makes visible: the
  // host reads the menu until it has its entries.
  Result<std::pair<std::uint32_t, std::vector<TrayHost::Row>>> layout;
  host.pump(
      [&] {
        layout = host.layout(item, {"label", "type"});
        return !layout || layout->second.size() >= 8;
      },
      30s);
  ASSERT_TRUE(layout) << layout.error().text;
  const std::vector<TrayHost::Row>& rows = layout->second;
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].label, "Kelvarine öffnen");
  EXPECT_EQ(rows[1].type, "separator");
  EXPECT_EQ(rows[7].label, "Beenden");

  // The menu's task takes clicks only once it waits for them, and one before that is dropped:
  // the user clicks again until the launcher ends.
  ASSERT_TRUE(eventually(
      [&] {
        ignoreError(host.event(item, rows[7].id, "clicked"));  // fails once the launcher is gone
        return launcher->wait(1s).has_value();
      },
      30s))
      << "Quit did not end the launcher";
  expectQuitWithItsAgent(box, *launcher);
  EXPECT_FALSE(host.nameHasOwner(item));
}
