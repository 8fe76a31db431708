#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <thread>

#include "platform/process.h"
#include "platform/wake_event.h"

// Once a read has found the pipe emptied, the reader waits this long before the next: a process
// that prints line by line, each line a write of its own, is then copied in batches, where a
// reader woken by every write would spend more on copying the lines than the process spends on
// printing them. The pipe holds what comes meanwhile. Once the process has ended, what is left
// is read without such pauses, so that the end of a run waits for nothing.
constexpr std::chrono::milliseconds kOutputGatherPause{10};

// The system's side of the agent's output: its pipe, and the two orders that cut a wait on it
// short. The orders come from other threads; the reads and pauses all from the reader's.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Waits for what the pipe holds and reads it into buffer; 0 at the pipe's end, on a failure,
  // or once told to finish.
  virtual std::size_t read(std::span<char> buffer) = 0;
  // Waits for pause, or less once the process has ended; false once told to finish.
  virtual bool gatherFor(std::chrono::milliseconds pause) = 0;
  // The order to finish: every read and pause ends at once, now and later.
  virtual void finish() = 0;
  // The process has ended: pauses end at once from now on.
  virtual void processEnded() = 0;
};

// Copies the pipe to the sink until the pipe ends, or until it is told to finish: a process that
// left the tree may hold the pipe open for as long as it likes.
class OutputReader {
 public:
  OutputReader(std::unique_ptr<OutputPipe> pipe, OutputSink sink);
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;
  ~OutputReader();

  // The process has ended: what is left in the pipe is read at once, without gathering pauses.
  void processEnded();

  // Lets the reader run on for at most grace, then stops it; once this returns, the sink is
  // called no more.
  void finishWithin(std::chrono::milliseconds grace);

 private:
  void copy();

  std::unique_ptr<OutputPipe> pipe_;
  OutputSink sink_;
  WakeEvent copied_;
  std::thread thread_;  // last: it starts once everything it uses is there
};
