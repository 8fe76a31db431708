#pragma once

#include <filesystem>
#include <memory>
#include <string>

// Keeps a file from being deleted while the guard lives, so that a test can see how code copes
// with a removal that fails: the immutable flag on Linux (root only), an open handle that does
// not share deletion on Windows. held() is false where the system cannot do it; why() tells.
class removalGuard {
 public:
  explicit removalGuard(const std::filesystem::path& file);
  removalGuard(const removalGuard&) = delete;
  removalGuard& operator=(const removalGuard&) = delete;
  ~removalGuard();

  bool held() const { return held_; }
  const std::string& why() const { return why_; }

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
  bool held_ = false;
  std::string why_;
};
