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

void TaskGroup::start(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mu_);
  if (stopping_.stop_requested()) return;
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
}

void TaskGroup::requestStop() {
  std::lock_guard lock(mu_);
  stopping_.request_stop();
  for (Task& task : tasks_) task.thread.request_stop();
}

void TaskGroup::stopAndJoin() {
  requestStop();
  // Joined outside the lock: a task that ends takes the lock to say so.
  std::list<Task> ending;
  {
    std::lock_guard lock(mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->thread.get_id() == std::this_thread::get_id()) {
        ++it;
        continue;
      }
      ending.splice(ending.end(), tasks_, it++);
    }
  }
  ending.clear();
}

bool TaskGroup::stopAndJoin(std::chrono::milliseconds patience) {
  requestStop();
  std::list<Task> ended;
  bool all = false;
  {
    std::unique_lock lock(mu_);
    all = taskEnded_.wait_for(lock, patience, [this] { return othersDone(); });
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->done->load()) {
        ended.splice(ended.end(), tasks_, it++);
      } else {
        ++it;
      }
    }
  }
  ended.clear();
  return all;
}

void TaskGroup::reapFinished() {
  tasks_.remove_if([](const Task& task) { return task.done->load(); });
}

bool TaskGroup::othersDone() const {
  for (const Task& task : tasks_)
    if (task.thread.get_id() != std::this_thread::get_id() && !task.done->load()) return false;
  return true;
}
