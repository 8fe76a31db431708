#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/launcher_state.h"

// What a display of the launcher (its status entry, its notifications) is shown while the
// recorder lives, in order; bound to the display for that time.
class RecordedTexts {
 public:
  explicit RecordedTexts(TextDisplay& display) : display_(display) {
    display_.bind([this](const std::string& text) {
      std::lock_guard lock(mu_);
      shown_.push_back(text);
    });
  }
  RecordedTexts(const RecordedTexts&) = delete;
  RecordedTexts& operator=(const RecordedTexts&) = delete;
  ~RecordedTexts() { display_.bind({}); }

  std::vector<std::string> get() const {
    std::lock_guard lock(mu_);
    return shown_;
  }

 private:
  TextDisplay& display_;
  mutable std::mutex mu_;
  std::vector<std::string> shown_;
};
