#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/tasks.h"
#include "core/agent_slot.h"
#include "core/fixed_values.h"
#include "core/messages.h"
#include "core/run_watch.h"
#include "core/update_gate.h"
#include "core/update_lifecycle.h"
#include "platform/system_clock.h"

// A place where the launcher shows texts to the user: the tray menu's status entry, or the
// desktop's notifications. Until the menu binds it, texts change nothing and are not kept for
// later.
class TextDisplay {
 public:
  // From now on every text goes to show.
  void bind(std::function<void(const std::string&)> show);
  void show(const std::string& text);

 private:
  // Held while a text is shown, so that a status entry always shows the text of one whole call,
  // the last one.
  std::mutex mu_;
  std::function<void(const std::string&)> show_;
};

// The running launcher: one instance in the program, a fresh one in each test.
struct LauncherState {
  LauncherState() = default;
  LauncherState(const LauncherState&) = delete;
  LauncherState& operator=(const LauncherState&) = delete;
  // The launcher's end, when a test's state goes: no agent runs on, and every task is joined.
  ~LauncherState();

  // The set-up: filled in during start-up, before the first task starts, and only read after.
  FixedValues fixed;
  std::string agentDir;
  std::string dataDir;
  std::string logDir;
  MessageTable texts;
  Clock* clock = &systemClock();  // a test drives its own
  // Called after each step of an installation (see fetchApp) and of an update's lifecycle
  // ("pending", "activated", "restarted", "ready", "failing", "failed"); only a test sets it.
  std::function<void(std::string_view step)> installStepReached;

  // What changes while the launcher runs; each part keeps its own lock.
  AgentSlot agent;
  RunWatch runs;
  TextDisplay status;
  TextDisplay notices;
  UpdateGate updates;
  UpdateLifecycle lifecycle;

  // The tray kit is quit at most once, however many ways the launcher is asked to end.
  std::once_flag trayQuit;
  // An agent that runs without the system's hold on its tree is logged once per launcher.
  std::atomic_flag toldOutsideJob;

  // Every background task of the launcher. Declared last, so that it stops and joins them all
  // before anything they use goes.
  TaskGroup tasks;
};

// The end of the launcher's tasks when the launcher ends: stops them all and joins those that end
// within five seconds, which is all of them unless one is held up (a run whose agent's children
// keep its output open, a download that waits for its deadline); such a task is left to the end
// of the process, so that Quit never waits on it for longer.
void endTasks(LauncherState& state);

// Tells a test that the launcher reached step (installStepReached); nothing without a test.
void reachStep(const LauncherState& state, std::string_view step);

// Shows text in the status entry. Before the menu exists nothing happens, and the text is not
// kept for later.
void setStatus(LauncherState& state, const std::string& text);

// Tells the user text in a notification of the desktop; as with setStatus, nothing happens
// before the menu exists.
void notify(LauncherState& state, const std::string& text);
