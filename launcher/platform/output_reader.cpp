#include "platform/output_reader.h"

#include <string_view>
#include <utility>
#include <vector>

OutputReader::OutputReader(std::unique_ptr<OutputPipe> pipe, OutputSink sink)
    : pipe_(std::move(pipe)), sink_(std::move(sink)), thread_([this] { copy(); }) {}

OutputReader::~OutputReader() {
  pipe_->finish();
  if (thread_.joinable()) thread_.join();
}

void OutputReader::processEnded() { pipe_->processEnded(); }

void OutputReader::finishWithin(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return;
  // A copy that has ended uses nothing of ours any more: its thread is joined when the reader
  // goes, so that the end of a run does not wait for the thread's own end.
  if (copied_.waitUntil(std::chrono::steady_clock::now() + grace)) return;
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
