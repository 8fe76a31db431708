#include "zip/raw_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

struct RawInflater::State {
  z_stream stream{};
  bool ready = false;  // inflateInit2 succeeded; inflateEnd is due
};

RawInflater::RawInflater() : state_(std::make_unique<State>()) {
  // Negative window bits: raw deflate data with a window of up to 32 KiB.
  state_->ready = inflateInit2(&state_->stream, -MAX_WBITS) == Z_OK;
}

RawInflater::~RawInflater() {
  if (state_->ready) inflateEnd(&state_->stream);
}

[[nodiscard]] Result<RawInflater::Progress> RawInflater::step(const char* input, std::size_t inputSize,
                                                              char* output, std::size_t outputSize) {
  if (!state_->ready) return fail("zip: out of memory");
  z_stream& z = state_->stream;
  // zlib counts in uInt; what does not fit is left for the next step.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(inputSize, UINT_MAX));
  z.next_out = reinterpret_cast<Bytef*>(output);
  z.avail_out = static_cast<uInt>(std::min<std::size_t>(outputSize, UINT_MAX));
  uInt inBefore = z.avail_in, outBefore = z.avail_out;
  int rc = inflate(&z, Z_NO_FLUSH);
  Progress p{inBefore - z.avail_in, outBefore - z.avail_out, rc == Z_STREAM_END};
  if (rc == Z_STREAM_END) return p;
  if (rc == Z_MEM_ERROR) return fail("zip: out of memory");
  // Z_BUF_ERROR, or Z_OK without progress, would repeat forever with the same input.
  if ((rc == Z_OK || rc == Z_BUF_ERROR) && (p.consumed > 0 || p.produced > 0)) return p;
  if (rc == Z_BUF_ERROR && inBefore == 0) return fail("zip: unexpected end of data");
  return fail("zip: invalid compressed data");
}
