#pragma once

#include <cstddef>
#include <memory>

#include "base/error.h"

// zlib's inflate over raw deflate data (no zlib or gzip wrapper), fed and drained in pieces.
class RawInflater {
 public:
  RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  ~RawInflater();

  struct Progress {
    std::size_t consumed = 0;  // input bytes used
    std::size_t produced = 0;  // output bytes written
    bool ended = false;        // the deflate stream's last block is done
  };

  // Inflates from input into output as far as both allow. An error when the data is not deflate
  // data, or when nothing can be done although both input and output have room.
  [[nodiscard]] Result<Progress> step(const char* input, std::size_t inputSize, char* output,
                                      std::size_t outputSize);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
