#include "platform/sleep_blocker.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"

namespace {

// A logind that does not answer holds up the caller for no longer than this.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

// The error a bus call fills in, freed when it goes.
class BusError {
 public:
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }

  sd_bus_error* get() { return &error_; }

  // The bus's own message when there is one, else the system's text for the failure code.
  Error describe(const std::string& context, int code) const {
    if (!sd_bus_error_is_set(&error_) || error_.message == nullptr) return posixError(context, code);
    std::string text = context;
    text.append(": ").append(error_.message);
    return Error{text};
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Takes a sleep inhibitor from logind: the descriptor it hands out holds it until closed. The
// bus connection is needed only for the call.
[[nodiscard]] Result<OwnedFd> takeInhibitor() {
  sd_bus* openedBus = nullptr;
  if (int r = sd_bus_open_system(&openedBus); r < 0) return fail(posixError("Inhibit sleep: system bus", -r));
  std::unique_ptr<sd_bus, BusDeleter> bus(openedBus);
  sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds);

  BusError error;
  sd_bus_message* answer = nullptr;
  int r = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "Inhibit", error.get(), &answer, "ssss",
                             "sleep", "Kelvarine Agent", "Druckaufträge laufen", "block");
  std::unique_ptr<sd_bus_message, BusDeleter> reply(answer);
  if (r < 0) return fail(error.describe("Inhibit sleep", -r));
  int lent = -1;
  if (r = sd_bus_message_read(reply.get(), "h", &lent); r < 0) return fail(posixError("Inhibit sleep", -r));
  // The reply owns the descriptor it carries. The copy outlives it and, closed on exec, never
  // reaches the agent's processes, which would otherwise hold the inhibitor for as long as they run.
  int held = fcntl(lent, F_DUPFD_CLOEXEC, 3);
  if (held < 0) return fail(posixError("Inhibit sleep", errno));
  return OwnedFd(held);
}

}  // namespace

struct SleepBlocker::Impl {
  OwnedFd inhibitor;
};

SleepBlocker::SleepBlocker() : impl_(std::make_unique<Impl>()) {}

SleepBlocker::~SleepBlocker() = default;

[[nodiscard]] Result<void> SleepBlocker::keepAwake(bool awake) {
  if (!awake) {
    impl_->inhibitor.reset();
    return {};
  }
  if (impl_->inhibitor.get() >= 0) return {};
  Result<OwnedFd> taken = takeInhibitor();
  if (!taken) return fail(taken.error());
  impl_->inhibitor = std::move(*taken);
  return {};
}
