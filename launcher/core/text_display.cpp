/*
 * Forwards texts under mu_, so the bound callback must not call back in.
 */
#include "core/text_display.h"

void TextDisplay::bind(std::function<void(const std::string&)> show) {
  std::lock_guard lock(mu_);
  show_ = std::move(show);
}

void TextDisplay::show(const std::string& text) {
  std::lock_guard lock(mu_);
  if (show_) show_(text);
}
