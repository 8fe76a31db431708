#include "agent/keep_awake.h"

#include <string>

#include "agent/hung_watch.h"
#include "base/json_record.h"
#include "core/launcher_log.h"
#include "platform/http/loopback_http.h"
#include "platform/sleep_blocker.h"

namespace {

// The first JSON value of the body; a fresh record, all zero, when it cannot be read, so that a
// value filled in before the error does not count.
HealthInfo readHealth(std::string_view body) {
  HealthInfo info;
  if (!decodeFirstJsonRecord(body, {{"Printing", &info.printing}})) return HealthInfo{};
  return info;
}

}  // namespace

HealthAnswer askHealth(const FixedValues& fixed) {
  std::string body;
  Result<int> status = loopbackGet(fixed.port, FixedValues::kHealthPath, fixed.awakeProbeTimeout,
                                   firstBytesInto(body, fixed.awakeBodyLimit));
  if (!status) return {};
  return {.answered = *status == 200, .printing = readHealth(body).printing > 0};
}

bool agentPrinting(const FixedValues& fixed) { return askHealth(fixed).printing; }

bool keepAwakeStep(bool printing, bool requested, const AwakeRequest& request) {
  if (printing == requested) return requested;
  // Without logind or a system bus the request fails; the state counts as requested all the
  // same, so that it is neither retried nor logged again at every probe.
  ignoreError(request(printing));
  logLine("Wach halten: %v", printing);
  return printing;
}

void keepAwake(LauncherState& state, StopToken token, const AwakeRequest& request) {
  bool requested = false;
  HungWatch hung;
  while (state.clock->pauseFor(token, state.fixed.awakePause)) {
    const HealthAnswer probe = askHealth(state.fixed);
    requested = keepAwakeStep(probe.printing, requested, request);
    watchForHang(state, hung, probe.answered);
  }
}

void keepAwake(LauncherState& state, StopToken token) {
  SleepBlocker blocker;
  keepAwake(state, token, [&blocker](bool awake) { return blocker.keepAwake(awake); });
}
