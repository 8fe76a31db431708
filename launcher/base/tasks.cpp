#include "base/tasks.h"

#include <thread>

void startTask(std::function<void()> body) { std::thread(std::move(body)).detach(); }
