#include "base/tasks.h"

TaskGroup::~TaskGroup() {
  stopAndJoin();
  // A task that stopped the group itself is joined here, outside the lock that it takes as it
  // ends; the group's owner never runs as one of its tasks.
  std::list<Task> last;
  {
    std::lock_guard lock(mu_);
    last.swap(tasks_);
  }
}

std::stop_source TaskGroup::start(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mu_);
  if (stopping_.stop_requested()) return std::stop_source(std::nostopstate);
  reapFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{
      .thread = std::jthread([this, body = std::move(body), done](std::stop_token token) {
        body(token);
        std::lock_guard ended(mu_);
        done->store(true);
        taskEnded_.notify_all();
      }),
      .done = done,
  });
  return tasks_.back().thread.get_stop_source();
}

void TaskGroup::requestStop() {
  std::lock_guard lock(mu_);
  stopping_.request_stop();
  for (Task& task : tasks_) task.thread.request_stop();
}

void TaskGroup::stopAndJoin() {
  requestStop();
  std::unique_lock lock(mu_);
  taskEnded_.wait(lock, [this] { return othersDone(); });
  std::list<Task> ended = takeEnded();
  lock.unlock();  // joined outside the lock, though each has said it ended already
}

bool TaskGroup::stopAndJoin(std::chrono::milliseconds patience) {
  requestStop();
  std::unique_lock lock(mu_);
  bool all = taskEnded_.wait_for(lock, patience, [this] { return othersDone(); });
  std::list<Task> ended = takeEnded();
  lock.unlock();
  return all;
}

void TaskGroup::reapFinished() { takeEnded(); }

std::list<TaskGroup::Task> TaskGroup::takeEnded() {
  std::list<Task> ended;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      ended.splice(ended.end(), tasks_, it++);
    } else {
      ++it;
    }
  }
  return ended;
}

bool TaskGroup::othersDone() const {
  for (const Task& task : tasks_)
    if (task.thread.get_id() != std::this_thread::get_id() && !task.done->load()) return false;
  return true;
}
