#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "zip/zip_reader.h"

// Archive bytes held in memory; remembers how far into them reads have reached.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t size() const override { return bytes_.size(); }
  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t n) override {
    if (offset >= bytes_.size()) return 0;
    std::size_t k = std::min<std::uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, k);
    furthestRead_ = std::max<std::uint64_t>(furthestRead_, offset + k);
    return k;
  }

  // The end of the furthest read since the last forgetReads.
  std::uint64_t furthestRead() const { return furthestRead_; }
  void forgetReads() { furthestRead_ = 0; }

 private:
  std::string bytes_;
  std::uint64_t furthestRead_ = 0;
};
