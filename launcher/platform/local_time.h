#pragma once

#include <chrono>

#include "base/civil_time.h"

// The local date and time of a moment, in the user's time zone.
CivilTime localTime(std::chrono::system_clock::time_point t);
