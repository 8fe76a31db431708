// The copy of the agent's output, on a scripted pipe that records what the reader asks of it.
#include "platform/output_reader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kFull = -1;  // a read that fills the reader's whole buffer

// What the reader asked of the pipe and gave the sink, in order, and the bytes of each side.
// Written by the reader's thread, read once finishWithin has returned: the sink is called no
// more after that, whether or not the reader's thread has ended yet.
struct Record {
  std::vector<std::string> calls;
  std::size_t given = 0;
  std::size_t copied = 0;
};

// Gives the reads of its script, each of that many bytes, then the pipe's end, or, when it is to
// stay open, nothing until it is told to finish. Its pauses return at once with the answers of
// their script, then true.
class ScriptedPipe : public OutputPipe {
 public:
  ScriptedPipe(std::vector<int> reads, std::vector<bool> gathers, bool staysOpen, Record& record)
      : reads_(std::move(reads)), gathers_(std::move(gathers)), staysOpen_(staysOpen), record_(record) {}

  std::size_t read(std::span<char> buffer) override {
    std::unique_lock lock(mu_);
    if (next_ == reads_.size()) {
      if (staysOpen_) finished_.wait(lock, [this] { return finish_; });
      record_.calls.push_back(finish_ ? "told to finish" : "end of the pipe");
      return 0;
    }
    const int size = reads_[next_++];
    const std::size_t n = size == kFull ? buffer.size() : static_cast<std::size_t>(size);
    std::memset(buffer.data(), 'x', n);
    record_.calls.push_back(size == kFull ? "read full" : "read " + std::to_string(n));
    record_.given += n;
    return n;
  }

  bool gatherFor(std::chrono::milliseconds pause) override {
    record_.calls.push_back("gather " + std::to_string(pause.count()) + "ms");
    return gathered_ < gathers_.size() ? gathers_[gathered_++] : true;
  }

  void finish() override {
    std::lock_guard lock(mu_);
    finish_ = true;
    finished_.notify_all();
  }

  void processEnded() override {}

 private:
  std::mutex mu_;
  std::condition_variable finished_;
  bool finish_ = false;
  std::vector<int> reads_;
  std::size_t next_ = 0;
  std::vector<bool> gathers_;
  std::size_t gathered_ = 0;
  bool staysOpen_;
  Record& record_;
};

OutputSink recordingSink(Record& record) {
  return [&record](std::string_view bytes) {
    record.calls.push_back("copied");
    record.copied += bytes.size();
  };
}

}  // namespace

TEST(OutputReader, OnlyAReadThatEmptiedThePipeIsFollowedByTheGatheringPause) {
  using Calls = std::vector<std::string>;
  struct {
    const char* name;
    std::vector<int> reads;
    std::vector<bool> gathers;
    Calls calls;
  } cases[] = {
      {"short, full, short",
       {3, kFull, 5},
       {},
       {"read 3", "copied", "gather 10ms", "read full", "copied", "read 5", "copied", "gather 10ms",
        "end of the pipe"}},
      {"the pipe ends at once", {}, {}, {"end of the pipe"}},
      {"told to finish during a pause", {3, 4}, {false}, {"read 3", "copied", "gather 10ms"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    OutputReader reader(std::make_unique<ScriptedPipe>(c.reads, c.gathers, false, record),
                        recordingSink(record));
    // A reader that ended by itself is not waited for through the grace.
    const auto start = Steady::now();
    reader.finishWithin(1h);
    EXPECT_LT(Steady::now() - start, 30min);
    EXPECT_EQ(record.calls, c.calls);
    EXPECT_EQ(record.copied, record.given);
  }
}

TEST(OutputReader, APipeHeldOpenIsReadForTheGraceAndThenGivenUp) {
  Record record;
  OutputReader reader(std::make_unique<ScriptedPipe>(std::vector<int>{3}, std::vector<bool>{}, true, record),
                      recordingSink(record));
  const auto start = Steady::now();
  reader.finishWithin(50ms);
  EXPECT_GE(Steady::now() - start, 50ms);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"read 3", "copied", "gather 10ms", "told to finish"}));
  EXPECT_EQ(record.copied, 3u);
}
