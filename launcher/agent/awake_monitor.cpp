#include "agent/awake_monitor.h"

#include <string>

#include "base/json_record.h"
#include "core/launcher_log.h"
#include "platform/keep_awake.h"
#include "platform/loopback_http.h"

namespace {

// The first JSON value of the body; a fresh record, all zero, when it cannot be read, so that a
// value filled in before the error does not count.
HealthInfo readHealth(std::string_view body) {
  HealthInfo info;
  if (!decodeFirstJsonRecord(body, {{"Printing", &info.printing}})) return HealthInfo{};
  return info;
}

}  // namespace

bool agentPrinting(const FixedValues& fixed) {
  std::string body;
  if (!loopbackGet(fixed.port, FixedValues::kHealthPath, fixed.awakeProbeTimeout,
                   firstBytesInto(body, fixed.awakeBodyLimit)))
    return false;
  return readHealth(body).printing > 0;
}

bool keepAwakeStep(const FixedValues& fixed, bool requested, const AwakeRequest& request) {
  bool printing = agentPrinting(fixed);
  if (printing == requested) return requested;
  // Without logind or a system bus the request fails; the state counts as requested all the
  // same, so that it is neither retried nor logged again at every probe.
  ignoreError(request(printing));
  logLine("Wach halten: %v", printing);
  return printing;
}

void keepAwake(LauncherState& state, StopToken token, const AwakeRequest& request) {
  bool requested = false;
  while (state.clock->pauseFor(token, state.fixed.awakePause))
    requested = keepAwakeStep(state.fixed, requested, request);
}

void keepAwake(LauncherState& state, StopToken token) {
  SleepBlocker blocker;
  keepAwake(state, token, [&blocker](bool awake) { return blocker.keepAwake(awake); });
}
