#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/fixed_values.h"
#include "core/messages.h"
#include "core/restart_signal.h"
#include "platform/process.h"
#include "platform/process_job.h"

// The shared state of the running launcher: one instance in the program, a fresh one in each
// test.
struct LauncherState {
  FixedValues fixed;

  // Set once during start-up, before the first task starts; read without a lock afterwards.
  std::string agentDir;
  std::string dataDir;
  std::string logDir;
  MessageTable texts;
  std::unique_ptr<ProcessJob> agentJob;  // none when the agent cannot be tied to the launcher

  // The agent's changeable state, only ever touched while stateMu is held.
  std::mutex stateMu;
  std::string currentApp;
  std::shared_ptr<RunningProcess> currentCmd;  // the agent of the run in progress
  bool quitting = false;

  RestartSignal restart;

  // Held for the whole of an update check, so that a periodic check and any number of manual
  // ones run one after the other and never share an installation's temporary files.
  std::mutex updateMu;

  // The status entry of the tray menu: retitles it. Unset until the menu exists; stored and
  // used only while statusMu is held.
  std::mutex statusMu;
  std::function<void(const std::string&)> statusItem;

  // The tray kit is quit at most once, however many ways the launcher is asked to end.
  std::once_flag trayQuit;
};

// Shows text in the status entry. Before the menu exists nothing happens, and the text is not
// kept for later.
void setStatus(LauncherState& state, const std::string& text);
