#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// Background tasks with one owner and an end: each runs on a thread of its own with a stop
// token. Stopping asks every task to end; its waits (pauseFor, a click, a probe's deadline)
// then end soon, and the task returns. The group's end stops and joins every task.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // Starts body on a thread of its own and gives what stops that task alone, for a task whose
  // work ends before the group's. Once the group is stopping, nothing starts any more.
  std::stop_source start(std::function<void(std::stop_token)> body);

  // Asks every task to end, without waiting.
  void requestStop();

  // Asks every task to end and joins each, except a task that calls this itself: that one ends
  // on its own, and the group's end joins it.
  void stopAndJoin();

  // The same, waiting no longer than patience for the tasks to end: those that have not are left
  // to the end of the process. True when every task was joined.
  bool stopAndJoin(std::chrono::milliseconds patience);

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // Joins the tasks that have returned, so that a long life of short tasks holds no threads.
  void reapFinished();
  // Takes the tasks that have returned out of the group, for the caller to join; mu_ is held.
  std::list<Task> takeEnded();
  // Whether every task but the calling one has returned; mu_ is held.
  bool othersDone() const;

  std::mutex mu_;
  std::condition_variable taskEnded_;
  std::list<Task> tasks_;
  std::stop_source stopping_;
};
