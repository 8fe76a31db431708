#pragma once

#include <chrono>

#include "base/clock.h"

// How long the PC has slept since it was started: the time that the system's clock since boot
// counts and its clock of awake time does not.
std::chrono::milliseconds timeAsleep();

// The system's monotonic clock, its calendar time, its time asleep and its interruptible wait.
Clock& systemClock();
