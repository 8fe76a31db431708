// The tray menu on a scripted kit, with recording stand-ins for the system's calls.
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <thread>

#include "agent/runner.h"
#include "base/tasks.h"
#include "support/agent_installation.h"
#include "support/child_process.h"
#include "support/scripted_tray.h"
#include "tray/tray_icon.h"

using namespace std::chrono_literals;

namespace {

std::string joined(std::string head, const std::string& tail) {
  head.append(tail);
  return head;
}

// Stands in for the desktop shell, the logon registration and the end of the process, and
// records what the menu asked of them.
struct SystemStandIn {
  struct Ending {
    int code;
    bool quitting;  // as the launcher state had it then
    int kitQuits;

    bool operator==(const Ending&) const = default;
  };

  std::mutex mu;
  std::condition_variable released;
  bool holdOpening = false;  // openURL returns only once this is false
  std::vector<std::string> opened;
  bool registered = false;
  bool writable = true;  // whether setAutostart changes the registration
  std::vector<bool> written;
  std::vector<Ending> endings;

  MenuActions actions(LauncherState& state, ScriptedKit& kit) {
    return {
        .openURL =
            [this](const std::string& target) {
              std::unique_lock lock(mu);
              opened.push_back(target);
              released.wait(lock, [this] { return !holdOpening; });
            },
        .autostartOn =
            [this] {
              std::lock_guard lock(mu);
              return registered;
            },
        .setAutostart =
            [this](bool on) {
              std::lock_guard lock(mu);
              written.push_back(on);
              if (writable) registered = on;
            },
        .endProcess =
            [this, &state, &kit](int code) {
              bool quitting = state.agent.quitting();
              std::lock_guard lock(mu);
              endings.push_back({code, quitting, kit.quits()});
            },
    };
  }

  void release() {
    {
      std::lock_guard lock(mu);
      holdOpening = false;
    }
    released.notify_all();
  }
  std::vector<std::string> openedSoFar() {
    std::lock_guard lock(mu);
    return opened;
  }
  std::vector<Ending> endingsSoFar() {
    std::lock_guard lock(mu);
    return endings;
  }
};

class TrayMenu : public ::testing::Test {
 protected:
  void showMenu() { onReady(state, kit, system.actions(state, kit)); }
  MenuEntry entry(Message message) { return kit.entry(state.texts.at(message)); }

  // Quit chosen, then taken again as the end of the session comes: the stand-in for the end of
  // the process returns, so the second Quit finds the first one done.
  void quitTwice() {
    ASSERT_TRUE(kit.clickWhenAwaited(entry(Message::quit)));
    ASSERT_TRUE(eventually([&] { return system.endingsSoFar().size() == 1; }, 30s));
    EXPECT_FALSE(kit.click(entry(Message::open))) << "the menu's task has ended";
    quitLauncher(state, kit, system.actions(state, kit));
    EXPECT_EQ(system.endingsSoFar(), (std::vector<SystemStandIn::Ending>{{0, true, 1}, {0, true, 1}}));
    EXPECT_EQ(kit.quits(), 1);
  }

  // The kit and the stand-in first: they outlive the state, whose end joins the menu's task.
  ScriptedKit kit;
  SystemStandIn system;
  AgentInstallation installation;
  LauncherState& state = installation.state();
};

TEST_F(TrayMenu, ShowsTheIconAndTheEntriesInTheUsersLanguage) {
  for (const auto& [code, texts] : translations) {
    for (bool registered : {false, true}) {
      SCOPED_TRACE(joined(code, registered ? " registered" : " not registered"));
      ScriptedKit k;
      AgentInstallation own;
      LauncherState& s = own.state();
      s.texts = texts;
      s.fixed.version = "2.3.4";
      system.registered = registered;
      onReady(s, k, system.actions(s, k));
      EXPECT_EQ(k.operations(),
                (std::vector<std::string>{
                    "icon", "tooltip Kelvarine Agent 2.3.4", joined("entry 0 ", texts.at(Message::open)),
                    "separator", joined("entry 2 ", texts.at(Message::start)), "disable 2",
                    joined(joined("check-entry 3 ", texts.at(Message::autostart)),
                           registered ? " checked" : " unchecked"),
                    joined("entry 4 ", texts.at(Message::log)), joined("entry 5 ", texts.at(Message::upd)),
                    "separator", joined("entry 7 ", texts.at(Message::quit)), "left-click handler"}));
      EXPECT_TRUE(std::ranges::equal(k.icon(), trayIcon()));
      // The status entry gives no click.
      EXPECT_FALSE(k.click(MenuEntry{2}));
    }
  }
}

TEST_F(TrayMenu, TheStatusEntryShowsSetStatusOnlyOnceTheMenuExists) {
  setStatus(state, "Agent startet zu früh");
  showMenu();
  std::vector<std::string> shown = kit.operations();
  EXPECT_EQ(std::ranges::count_if(shown, [](const std::string& op) { return op.starts_with("retitle"); }), 0);
  setStatus(state, "Agent läuft");
  shown.push_back("retitle 2 Agent läuft");
  EXPECT_EQ(kit.operations(), shown);
  EXPECT_EQ(kit.menu().at(2).title, "Agent läuft");
  EXPECT_FALSE(kit.menu().at(2).enabled);
}

TEST_F(TrayMenu, NotificationsGoToTheDesktopOnlyOnceTheMenuExists) {
  notify(state, "Update 1.0.1 zur\u00fcckgenommen");
  showMenu();
  EXPECT_TRUE(kit.notifications().empty());
  notify(state, "Update 1.0.2 installiert");
  EXPECT_EQ(
      kit.notifications(),
      (std::vector<std::pair<std::string, std::string>>{{"Kelvarine Agent", "Update 1.0.2 installiert"}}));
}

TEST_F(TrayMenu, ConsoleLogAndTheLeftClickOpenTheirTargets) {
  showMenu();
  ASSERT_TRUE(kit.clickWhenAwaited(entry(Message::open)));
  ASSERT_TRUE(kit.clickWhenAwaited(entry(Message::log)));
  ASSERT_TRUE(eventually([&] { return system.openedSoFar().size() == 2; }, 10s));
  ASSERT_TRUE(kit.leftClick());
  EXPECT_EQ(system.openedSoFar(),
            (std::vector<std::string>{state.fixed.consoleURL(), state.logDir, state.fixed.consoleURL()}));
}

TEST_F(TrayMenu, ClicksWhileACommandRunsAreDropped) {
  showMenu();
  system.holdOpening = true;
  ASSERT_TRUE(kit.clickWhenAwaited(entry(Message::open)));
  ASSERT_TRUE(eventually([&] { return system.openedSoFar().size() == 1; }, 10s));
  EXPECT_FALSE(kit.click(entry(Message::log)));
  EXPECT_FALSE(kit.click(entry(Message::autostart)));
  EXPECT_FALSE(kit.click(entry(Message::open)));
  system.release();
  ASSERT_TRUE(kit.clickWhenAwaited(entry(Message::log)));
  ASSERT_TRUE(eventually([&] { return system.openedSoFar().size() == 2; }, 10s));
  EXPECT_EQ(system.openedSoFar(), (std::vector<std::string>{state.fixed.consoleURL(), state.logDir}));
  EXPECT_TRUE(system.written.empty());
}

TEST_F(TrayMenu, UpdateClicksWhileACheckRunsJoinItAndTheMenuStaysFree) {
  state.fixed.versionListURL = "http://127.0.0.1:1/latest.json";  // refused at once
  showMenu();
  auto updateLines = [&] {
    std::vector<std::string> found;
    for (const std::string& line : fileLines(installation.launcherLog()))
      if (line.find("Update: ") != line.npos) found.push_back(line.substr(line.find("Update: ")));
    return found;
  };
  auto failedTitles = [&] {
    return std::ranges::count(kit.operations(), std::string("retitle 2 Update fehlgeschlagen"));
  };
  {
    // A check in progress: the first click's check joins it, the second click finds that one
    // waiting and starts nothing, and the menu takes the next click at once.
    std::promise<void> entered;
    std::promise<void> release;
    std::thread running([&] {
      Result<CheckOutcome> held = state.updates.joinOrRun([&]() -> Result<CheckOutcome> {
        entered.set_value();
        release.get_future().wait();
        return fail("Versionsliste HTTP 503");
      });
      EXPECT_FALSE(held.has_value());
    });
    entered.get_future().wait();
    bool clicked = kit.clickWhenAwaited(entry(Message::upd)) && kit.clickWhenAwaited(entry(Message::upd)) &&
                   kit.clickWhenAwaited(entry(Message::open)) &&
                   eventually([&] { return system.openedSoFar().size() == 1; }, 10s) &&
                   eventually([&] { return state.updates.joined() == 1; }, 10s);
    release.set_value();
    running.join();
    ASSERT_TRUE(clicked);
  }
  // The clicks' one check gave the outcome of the check it joined.
  ASSERT_TRUE(eventually([&] { return failedTitles() == 1 && !updateLines().empty(); }, 60s));
  EXPECT_EQ(updateLines(), (std::vector<std::string>{"Update: Versionsliste HTTP 503"}));
  // Once it is over, a click starts a check of its own.
  ASSERT_TRUE(kit.clickWhenAwaited(entry(Message::upd)));
  ASSERT_TRUE(eventually([&] { return failedTitles() == 2 && updateLines().size() == 2; }, 60s));
  EXPECT_NE(updateLines().back(), "Update: Versionsliste HTTP 503");
}

TEST_F(TrayMenu, TheAutostartMarkFollowsTheRegistrationReadBeforeTheChange) {
  struct ToggleCase {
    bool registered;
    bool writable;
    std::vector<std::string> marks;  // after two clicks
    std::vector<bool> written;
  } cases[] = {
      {false, true, {"check 3", "uncheck 3"}, {true, false}},
      {true, true, {"uncheck 3", "check 3"}, {false, true}},
      // Writing fails: the mark still shows the change asked for, and the next click asks again.
      {false, false, {"check 3", "check 3"}, {true, true}},
      {true, false, {"uncheck 3", "uncheck 3"}, {false, false}},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(
        joined(c.registered ? "registered" : "not registered", c.writable ? ", writable" : ", read-only"));
    ScriptedKit k;
    SystemStandIn standIn;
    AgentInstallation own;
    LauncherState& s = own.state();
    standIn.registered = c.registered;
    standIn.writable = c.writable;
    onReady(s, k, standIn.actions(s, k));
    std::size_t shown = k.operations().size();
    for (int click = 0; click < 2; ++click) {
      std::size_t before = k.operations().size();
      ASSERT_TRUE(k.clickWhenAwaited(k.entry(s.texts.at(Message::autostart))));
      ASSERT_TRUE(eventually([&] { return k.operations().size() > before; }, 10s));
    }
    std::vector<std::string> ops = k.operations();
    EXPECT_EQ(std::vector<std::string>(ops.begin() + shown, ops.end()), c.marks);
    EXPECT_EQ(standIn.written, c.written);
  }
}

TEST_F(TrayMenu, QuitWithoutAnAgentEndsWithCodeZeroAndQuitsTheKitOnce) {
  showMenu();
  quitTwice();
  EXPECT_EQ(kit.operations().back(), "quit");
}

TEST_F(TrayMenu, QuitStopsTheAgentAndEndsWithCodeZero) {
  installation.behave("");  // runs until killed
  std::future<Result<void>> run = std::async(
      std::launch::async, [this] { return runAgent(state, pathText(installation.baseApp()), false); });
  ASSERT_TRUE(eventually([&] { return state.agent.running(); }));
  // Up and running: under Wine, an agent killed while it still sets up its console leaves the
  // console's host holding the output pipe, and the run would never end.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(installation.baseApp() / "starts.txt"); }));
  showMenu();
  quitTwice();
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
  Result<void> ended = run.get();
  EXPECT_FALSE(ended) << "the agent ended by itself";
}

}  // namespace
