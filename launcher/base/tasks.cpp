#include "base/tasks.h"

#include <atomic>
#include <memory>

TaskGroup::~TaskGroup() {
  stopAndJoin();
  // A task that stopped the group itself is joined here; the group's owner never runs as one
  // of its tasks.
  std::lock_guard lock(mu_);
  tasks_.clear();
}

void TaskGroup::start(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mu_);
  if (stopping_.stop_requested()) return;
  reapFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{
      .thread = std::jthread([body = std::move(body), done](std::stop_token token) {
        body(token);
        done->store(true);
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
  // Joined outside the lock: a task that ends may still start another (which is refused now)
  // or stop the group itself.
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

void TaskGroup::reapFinished() {
  tasks_.remove_if([](const Task& task) { return task.done->load(); });
}
