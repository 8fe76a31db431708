#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/stop.h"

// Background tasks with one owner and an end: each runs on a thread of its own with a stop
// token. Stopping asks every task to end; its waits (a pause, a click) end at once, and the task
// returns. The group's end stops and joins every task.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // Starts body on a thread of its own and gives what stops that task alone, for a task whose
  // work ends before the group's. Once the group is stopping, nothing starts any more, and what
  // it gives is stopped already.
  StopSource start(std::function<void(StopToken)> body);

  // Asks every task to end, without waiting.
  void requestStop();

  // Asks every task to end and joins each, except a task that calls this itself: that one ends
  // on its own, and the group's end joins it.
  void stopAndJoin();

  // The same, waiting no longer than patience on clock for the tasks to end: those that have not
  // are left to the end of the process. True when every task was joined.
  bool stopAndJoin(std::chrono::milliseconds patience, Clock& clock);

 private:
  struct Task {
    std::thread thread;
    StopSource stop;
    std::shared_ptr<bool> done;  // under mu_
  };
  // A stopAndJoin with patience: its pause ends once every task but the joiner's own has ended.
  struct Joiner {
    std::thread::id thread;
    StopSource othersEnded;
  };

  // Takes the tasks that have returned out of the group, for the caller to join, so that a long
  // life of short tasks holds no threads; mu_ is held.
  std::list<Task> takeEnded();
  // Whether every task but the one on thread has returned; mu_ is held.
  bool othersDone(std::thread::id thread) const;
  // A task has returned: wakes the joiners for whom it was the last; mu_ is held.
  void taskReturned();

  std::mutex mu_;
  std::condition_variable taskEnded_;
  std::list<Task> tasks_;
  std::vector<Joiner> joiners_;
  bool stopping_ = false;
};
