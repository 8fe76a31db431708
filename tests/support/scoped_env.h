#pragma once

#include <optional>
#include <string>

#include "platform/environment.h"
#include "support/child_process.h"

// Sets (or, with none, removes) a variable of the test process while the object lives, then
// puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), old_(getEnv(name_)) {
    setProcessEnv(name_, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { setProcessEnv(name_, old_); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};
