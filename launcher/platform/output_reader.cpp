#include "platform/output_reader.h"

#include <string_view>
#include <utility>
#include <vector>

OutputReader::OutputReader(std::unique_ptr<OutputPipe> pipe, OutputSink sink)
    : pipe_(std::move(pipe)), sink_(std::move(sink)), thread_([this] { copy(); }) {}

OutputReader::~OutputReader() { finishWithin(std::chrono::milliseconds(0)); }

void OutputReader::processEnded() { pipe_->processEnded(); }

void OutputReader::finishWithin(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return;
  copied_.waitUntil(std::chrono::steady_clock::now() + grace);
  pipe_->finish();
  thread_.join();
}

void OutputReader::copy() {
  std::vector<char> buf(256 * 1024);
  for (;;) {
    const std::size_t n = pipe_->read(buf);
    if (n == 0) break;
    sink_(std::string_view(buf.data(), n));
    if (n < buf.size() && !pipe_->gatherFor(kOutputGatherPause)) break;
  }
  copied_.raise();
}
