/*
 * Runs each task on its own thread and keeps it in a list until someone joins that thread. A
 * returning task sets its done flag under mu_ and signals the joiners; start and both forms of
 * stopAndJoin then take the finished tasks out and join them. Stopping is final, since stopping_
 * is never reset.
 */
#include "base/tasks.h"

#include <algorithm>

TaskGroup::~TaskGroup() {
  stopAndJoin();
  // A task that stopped the group itself is joined here, outside the lock that it takes as it
  // ends; the group's owner never runs as one of its tasks.
  std::list<Task> last;
  {
    std::lock_guard lock(mu_);
    last.swap(tasks_);
  }
  for (Task& task : last) task.thread.join();
}

StopSource TaskGroup::start(std::function<void(StopToken)> body) {
  std::lock_guard lock(mu_);
  if (stopping_) return StopSource::stopped();
  std::list<Task> ended = takeEnded();
  auto done = std::make_shared<bool>(false);
  StopSource stop;
  tasks_.push_back(Task{
      .thread = std::thread([this, body = std::move(body), token = stop.token(), done] {
        body(token);
        // start holds mu_ until the task is in the list, so a body that returns at once waits here
        // and is found by the checks that follow.
        std::lock_guard returned(mu_);
        *done = true;
        taskReturned();
      }),
      .stop = stop,
      .done = done,
  });
  // Joined under the lock, but each has returned already: only its thread's last steps are left.
  for (Task& task : ended) task.thread.join();
  return stop;
}

void TaskGroup::requestStop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  // Wakes registered with a task's token run on this thread while mu_ is held, so they must not
  // call into the group.
  for (Task& task : tasks_) task.stop.requestStop();
}

void TaskGroup::stopAndJoin() {
  requestStop();
  std::unique_lock lock(mu_);
  const std::thread::id self = std::this_thread::get_id();
  taskEnded_.wait(lock, [this, self] { return othersDone(self); });
  std::list<Task> ended = takeEnded();
  lock.unlock();
  for (Task& task : ended) task.thread.join();
}

bool TaskGroup::stopAndJoin(std::chrono::milliseconds patience, Clock& clock) {
  requestStop();
  const std::thread::id self = std::this_thread::get_id();
  StopSource othersEnded;
  {
    std::lock_guard lock(mu_);
    // Checked under the same lock that adds the joiner, so the last task cannot return unnoticed
    // in between and leave the pause to run its full length.
    if (othersDone(self)) {
      othersEnded.requestStop();
    } else {
      joiners_.push_back({self, othersEnded});
    }
  }
  clock.pauseFor(othersEnded.token(), patience);
  std::unique_lock lock(mu_);
  std::erase_if(joiners_, [self](const Joiner& j) { return j.thread == self; });
  // Asked again because the pause also ends when patience runs out.
  const bool all = othersDone(self);
  std::list<Task> ended = takeEnded();
  lock.unlock();
  for (Task& task : ended) task.thread.join();
  return all;
}

std::list<TaskGroup::Task> TaskGroup::takeEnded() {
  std::list<Task> ended;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (*it->done) {
      // The iterator steps on before splice moves its node to the other list, which keeps the loop
      // inside tasks_.
      ended.splice(ended.end(), tasks_, it++);
    } else {
      ++it;
    }
  }
  return ended;
}

bool TaskGroup::othersDone(std::thread::id thread) const {
  return std::ranges::all_of(tasks_,
                             [thread](const Task& t) { return *t.done || t.thread.get_id() == thread; });
}

void TaskGroup::taskReturned() {
  taskEnded_.notify_all();
  for (Joiner& joiner : joiners_)
    if (othersDone(joiner.thread)) joiner.othersEnded.requestStop();
}
