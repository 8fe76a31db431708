#pragma once

#include <filesystem>
#include <memory>
#include <string>

// Keeps a file from being deleted while the guard lives, so that a test can see how code copes
// with a removal that fails: the immutable flag on Linux (root only), an open handle that does
// not share deletion on Windows. held() is false where the system cannot do it; why() tells.
class RemovalGuard {
 public:
  explicit RemovalGuard(const std::filesystem::path& file);
  RemovalGuard(const RemovalGuard&) = delete;
  RemovalGuard& operator=(const RemovalGuard&) = delete;
  ~RemovalGuard();

  bool held() const { return held_; }
  // Whether the system reports the hold as one that passes by itself (another program's open
  // handle on Windows), which the launcher waits for; Linux's immutable flag is not such a hold.
  bool passes() const;
  const std::string& why() const { return why_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool held_ = false;
  std::string why_;
};
