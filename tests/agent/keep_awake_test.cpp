// The keep-awake monitor's step against a loopback health server, with a stand-in that records
// the requests meant for the system.
#include "agent/keep_awake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fixed_values.h"
#include "core/launcher_log.h"
#include "core/launcher_state.h"
#include "support/loopback_server.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// An answer of the health server whose body is exactly `size` bytes long: a Printing member
// followed by a padding member.
std::string paddedBody(int printing, std::size_t size) {
  std::string body = "{\"Printing\":" + std::to_string(printing) + ",\"pad\":\"";
  body.append(size - body.size() - 2, 'x');
  body.append("\"}");
  return body;
}

class AwakeMonitor : public ::testing::Test {
 protected:
  AwakeMonitor() {
    EXPECT_TRUE(processLog().openFile(pathText(dir / "launcher.log"), FixedValues{}.logLimit));
    fixed.port = server->port();
  }

  // One step from the state given; the stand-in records the request and fails it, as a
  // system without logind does.
  bool step(bool requested) {
    return keepAwakeStep(askHealth(fixed).printing, requested, [this](bool awake) -> Result<void> {
      requests.push_back(awake);
      return fail(Error{"no system bus"});
    });
  }

  // The messages logged since the last call, without their time stamps.
  std::vector<std::string> newLines() {
    std::vector<std::string> lines = fileLines(dir / "launcher.log");
    std::vector<std::string> added;
    for (std::size_t i = linesSeen_; i < lines.size(); ++i) added.push_back(lines[i].substr(kStampLength));
    linesSeen_ = lines.size();
    return added;
  }

  static constexpr std::size_t kStampLength = sizeof "2024/03/05 13:07:09 " - 1;

  TempFolder dir;
  std::optional<LoopbackServer> server{std::in_place};
  FixedValues fixed;
  std::vector<bool> requests;

 private:
  std::size_t linesSeen_ = 0;
};

}  // namespace

TEST_F(AwakeMonitor, OnlyAChangeIsRequestedAndLoggedAndAFailedRequestCountsAsMade) {
  struct {
    int printing;
    bool requested;  // the state after the step
    std::optional<bool> request;
  } steps[] = {
      {0, false, std::nullopt}, {0, false, std::nullopt}, {2, true, true},          {5, true, std::nullopt},
      {1, true, std::nullopt},  {0, false, false},        {0, false, std::nullopt}, {3, true, true},
  };
  bool requested = false;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.printing);
    server->answer(httpAnswer(200, "{\"Printing\": " + std::to_string(s.printing) + "}"));
    requests.clear();
    requested = step(requested);
    EXPECT_EQ(requested, s.requested);
    std::vector<bool> expected;
    std::vector<std::string> lines;
    if (s.request) {
      expected.push_back(*s.request);
      lines.push_back(*s.request ? "Wach halten: true" : "Wach halten: false");
    }
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(newLines(), lines);
  }
}

TEST_F(AwakeMonitor, PrintingIsAPrintingMemberAboveZeroInTheFirstJsonValueOfTheBody) {
  const std::size_t limit = fixed.awakeBodyLimit;
  struct {
    const char* name;
    std::string answer;
    bool printing;
  } cases[] = {
      {"the agent's answer", httpAnswer(200, "{\"Printing\": 1}"), true},
      {"the status does not matter", httpAnswer(503, "{\"Printing\":2}"), true},
      {"nor does the case of the name", httpAnswer(200, "{\"printing\":1}"), true},
      {"other members are ignored", httpAnswer(200, "{\"Jobs\":[{\"Printing\":0}],\"PRINTING\":4}"), true},
      {"what follows the first value is ignored", httpAnswer(200, "{\"Printing\":1} and more"), true},
      {"zero", httpAnswer(200, "{\"Printing\":0}"), false},
      {"below zero", httpAnswer(200, "{\"Printing\":-1}"), false},
      {"a text", httpAnswer(200, "{\"Printing\":\"3\"}"), false},
      {"a fraction", httpAnswer(200, "{\"Printing\":1.5}"), false},
      {"a number past 64 bits", httpAnswer(200, "{\"Printing\":9223372036854775808}"), false},
      {"a later wrong member spoils the earlier value", httpAnswer(200, "{\"Printing\":1,\"printing\":[]}"),
       false},
      {"no such member", httpAnswer(200, "{\"Jobs\":1}"), false},
      {"not JSON", httpAnswer(200, "Printing: 1"), false},
      {"an empty body", httpAnswer(200, ""), false},
      {"a value that ends with the read limit", httpAnswer(200, paddedBody(1, limit)), true},
      {"a value that ends one byte past it", httpAnswer(200, paddedBody(1, limit + 1)), false},
      {"a long body after a value within the limit",
       httpAnswer(200, "{\"Printing\":1}" + std::string(4 * limit, ' ')), true},
      {"a body cut short is a failed request",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"Printing\":1}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->answer(c.answer);
    requests.clear();
    EXPECT_EQ(step(false), c.printing);
    EXPECT_EQ(requests, c.printing ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(newLines(),
              c.printing ? std::vector<std::string>{"Wach halten: true"} : std::vector<std::string>{});
  }
}

TEST_F(AwakeMonitor, FailedProbesWhilePrintingReleaseOnce) {
  server->answer(httpAnswer(200, "{\"Printing\":1}"));
  ASSERT_TRUE(step(false));
  server.reset();  // nothing listens on the port any more
  EXPECT_FALSE(step(true));
  EXPECT_FALSE(step(false));
  EXPECT_EQ(requests, (std::vector<bool>{true, false}));
  EXPECT_EQ(newLines(), (std::vector<std::string>{"Wach halten: true", "Wach halten: false"}));
}

TEST_F(AwakeMonitor, AProbeWithoutAnAnswerEndsAtItsDeadline) {
  server->answer(std::nullopt);
  fixed.awakeProbeTimeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(step(true));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(requests, std::vector<bool>{false});
}

TEST_F(AwakeMonitor, TheMonitorProbesAfterEachMinuteFromItsOwnThreadAndRequestsOnlyChanges) {
  LauncherState state;
  state.fixed.port = fixed.port;
  ManualClock clock(4);
  state.clock = &clock;
  const char* printing[] = {"0", "2", "1", "0"};  // what the agent says during each pause
  clock.duringPause([&](std::size_t pause) {
    server->answer(httpAnswer(200, std::string("{\"Printing\":") + printing[pause] + "}"));
  });
  std::vector<std::thread::id> requestThreads;
  keepAwake(state, {}, [&](bool awake) -> Result<void> {
    requests.push_back(awake);
    requestThreads.push_back(std::this_thread::get_id());
    return {};
  });
  EXPECT_EQ(clock.pauses(), std::vector<std::chrono::milliseconds>(4, std::chrono::seconds(60)));
  EXPECT_EQ(server->requests(), 4) << "one probe after each pause";
  EXPECT_EQ(requests, (std::vector<bool>{true, false}));
  EXPECT_EQ(requestThreads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
}
