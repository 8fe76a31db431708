#pragma once

#include <functional>

// Starts background work that is never joined. The body is an ordinary function, so a test can
// call it directly instead.
void startTask(std::function<void()> body);
