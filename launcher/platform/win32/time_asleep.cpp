#include "platform/system_clock.h"
#include "platform/win32/windows_api.h"

// The interrupt time goes on while the PC sleeps or hibernates; its unbiased form stands still.
// Both count in units of 100 ns.
std::chrono::milliseconds timeAsleep() {
  ULONGLONG unbiased = 0;
  if (!QueryUnbiasedInterruptTime(&unbiased)) return std::chrono::milliseconds(0);
  const ULONGLONG interrupt = GetTickCount64() * 10'000;
  if (interrupt <= unbiased) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds((interrupt - unbiased) / 10'000);
}
