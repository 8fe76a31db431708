#include "platform/http_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/http/http_request.h"
#include "platform/posix/curl_get.h"
#include "platform/posix/http_helper_frames.h"
#include "platform/posix/owned_fd.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/wait_status.h"

extern char** environ;

// Requests are made by this same program started again as the HTTP helper: libcurl, the TLS
// libraries and the certificate store under it then never load into the launcher's long-lived
// process (they would more than double what it holds while it waits), and whatever parses the
// network's bytes runs in a process that ends with the request.

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::string_view kHelperFlag = "--http-helper";
// The helper's pipe, as the helper sees it.
constexpr int kHelperFd = 3;
// How long past the request's deadline the launcher waits for a helper that does not end it.
constexpr std::chrono::seconds kHelperGrace{2};

// One run of the helper; ended and reaped when the object goes, whatever it was doing.
class HelperRun {
 public:
  HelperRun(pid_t pid, OwnedFd output) : pid_(pid), output_(std::move(output)) {}
  HelperRun(const HelperRun&) = delete;
  HelperRun& operator=(const HelperRun&) = delete;
  ~HelperRun() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap();
  }

  int output() const { return output_.get(); }

  // Waits for the helper's end; how it ended, as a text.
  std::string ending() {
    const int status = reap();
    pid_ = 0;
    const std::string text = waitStatusText(status);
    return text.empty() ? "exit status 0" : text;
  }

 private:
  int reap() const {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  pid_t pid_;
  OwnedFd output_;
};

// Sets up what the helper starts with: its pipe as kHelperFd, nothing to read, no output of its
// own, and no signal blocked or ignored that the launcher's threads block or ignore.
class HelperSpawnSetup {
 public:
  explicit HelperSpawnSetup(int pipeEnd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, pipeEnd, kHelperFd);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr_, &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    posix_spawnattr_setsigdefault(&attr_, &signals);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  HelperSpawnSetup(const HelperSpawnSetup&) = delete;
  HelperSpawnSetup& operator=(const HelperSpawnSetup&) = delete;
  ~HelperSpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

[[nodiscard]] Result<std::unique_ptr<HelperRun>> startHelper(const std::string& url,
                                                             std::chrono::milliseconds deadline,
                                                             const BodyRange& resume) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return fail(posixError("cannot start the HTTP helper", errno));
  OwnedFd readEnd(ends[0]);
  OwnedFd writeEnd(ends[1]);
  // Above the helper's own number, so that placing it there always makes a descriptor that stays
  // open across the start.
  writeEnd.reset(fcntl(ends[1], F_DUPFD_CLOEXEC, kHelperFd + 1));
  ::close(ends[1]);
  if (writeEnd.get() < 0) return fail(posixError("cannot start the HTTP helper", errno));
  HelperSpawnSetup setup(writeEnd.get());
  const std::string deadlineText = std::to_string(deadline.count());
  const std::string fromText = std::to_string(resume.from);
  const std::string throughText = std::to_string(resume.through);
  std::vector<const char*> argv = {"/proc/self/exe", kHelperFlag.data(), url.c_str(), deadlineText.c_str()};
  if (!resumeHeaderLines(resume).empty()) {
    argv.push_back(fromText.c_str());
    argv.push_back(throughText.c_str());
    argv.push_back(resume.validator.c_str());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", setup.actions(), setup.attr(),
                             const_cast<char* const*>(argv.data()), environ);
  if (rc != 0) return fail(posixError("cannot start the HTTP helper", rc));
  return std::make_unique<HelperRun>(pid, std::move(readEnd));
}

// Reads more of the helper's output into pending, by the time given; false at its end.
[[nodiscard]] Result<bool> readHelper(int fd, std::string& pending, const RequestDeadline& deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.until() - Steady::now()).count();
    if (left <= 0) return fail(std::string("the HTTP helper did not end by the deadline"));
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n < 0 && errno != EINTR) return fail(posixError("reading the HTTP helper", errno));
    if (n <= 0) continue;
    char buffer[64 * 1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno != EINTR && errno != EAGAIN)
      return fail(posixError("reading the HTTP helper", errno));
    if (got == 0) return false;
    if (got > 0) pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

// Hands the helper's frames to the sinks until the exchange's outcome.
[[nodiscard]] Result<int> followHelper(HelperRun& helper, const std::string& url,
                                       const RequestDeadline& until, const BodySink& body,
                                       const HeadSink& head) {
  std::string pending;
  int status = 0;
  AnswerHead told;
  for (;;) {
    Result<std::optional<HelperFrame>> frame = takeHelperFrame(pending);
    if (!frame) return requestFailure(url, frame.error().text);
    if (!*frame) {
      Result<bool> more = readHelper(helper.output(), pending, until);
      if (!more) return requestFailure(url, more.error().text);
      if (!*more)
        return requestFailure(url, "the HTTP helper ended without an answer (" + helper.ending() + ")");
      continue;
    }
    switch ((*frame)->kind) {
      case HelperFrameKind::headers:
        if (Result<void> read = decodeAnswerHeaders((*frame)->payload, told); !read)
          return requestFailure(url, read.error().text);
        break;
      case HelperFrameKind::status: {
        Result<int> code = helperFrameStatus(**frame);
        if (!code) return requestFailure(url, code.error().text);
        status = told.status = *code;
        if (head && !head(told)) return status;
        break;
      }
      case HelperFrameKind::body:
        if (status == 0) return requestFailure(url, "the HTTP helper sent a body before its status");
        if (!body || !body((*frame)->payload)) return status;
        break;
      case HelperFrameKind::end: {
        Result<int> ended = helperFrameStatus(**frame);
        if (!ended) return requestFailure(url, ended.error().text);
        return ended;
      }
      case HelperFrameKind::failure:
        // Shaped by the helper already.
        return fail(std::move((*frame)->payload));
    }
  }
}

// The helper's side: the request made with libcurl, told frame by frame.
int serveRequest(const std::string& url, std::chrono::milliseconds deadline, const BodyRange& resume) {
  // A helper whose launcher is gone stops at once rather than at its deadline.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto send = [](HelperFrameKind kind, std::string_view payload) {
    return writeAll(kHelperFd, encodeHelperFrame(kind, payload), "the HTTP helper's pipe").has_value();
  };
  Result<int> status = curlGet(
      url, deadline,
      [&](std::string_view piece) {
        for (; piece.size() > kMaxHelperPayload; piece.remove_prefix(kMaxHelperPayload))
          if (!send(HelperFrameKind::body, piece.substr(0, kMaxHelperPayload))) return false;
        return send(HelperFrameKind::body, piece);
      },
      [&](const AnswerHead& told) {
        return send(HelperFrameKind::headers, encodeAnswerHeaders(told)) &&
               send(HelperFrameKind::status, std::to_string(told.status));
      },
      resume);
  if (!status) return send(HelperFrameKind::failure, status.error().text) ? 0 : 1;
  return send(HelperFrameKind::end, std::to_string(*status)) ? 0 : 1;
}

// A whole decimal number of text, at least least; none otherwise.
std::optional<long long> wholeNumber(std::string_view text, long long least) {
  long long value = 0;
  auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || at != text.data() + text.size() || value < least) return std::nullopt;
  return value;
}

}  // namespace

Result<int> httpGet(const std::string& url, std::chrono::milliseconds deadline, const BodySink& body,
                    const HeadSink& head, const BodyRange& resume) {
  const RequestDeadline until(deadline + kHelperGrace);
  Result<std::unique_ptr<HelperRun>> helper = startHelper(url, deadline, resume);
  if (!helper) return requestFailure(url, helper.error().text);
  return followHelper(**helper, url, until, body, head);
}

std::optional<int> serveAsHttpHelper(int argc, char** argv) {
  if (argc < 2 || argv[1] != kHelperFlag) return std::nullopt;
  const bool ranged = argc == 7;
  const std::optional<long long> deadline = argc == 4 || ranged ? wholeNumber(argv[3], 1) : std::nullopt;
  const std::optional<long long> from = ranged ? wholeNumber(argv[4], 0) : 0;
  const std::optional<long long> through = ranged ? wholeNumber(argv[5], -1) : -1;
  if (!deadline || !from || !through) {
    static constexpr std::string_view usage =
        "usage: --http-helper <address> <deadline in ms> [<from byte> <through byte> <validator>]\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, usage.data(), usage.size());
    return 2;
  }
  return serveRequest(argv[2], std::chrono::milliseconds(*deadline),
                      BodyRange{.from = *from, .validator = ranged ? argv[6] : "", .through = *through});
}
