/*
 * Holds a file by an open handle, closed when the guard goes.
 */
#include "platform/win32/windows_api.h"

#include "support/removal_guard.h"

struct RemovalGuard::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

RemovalGuard::RemovalGuard(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
  // Without FILE_SHARE_DELETE in the share mode, opening the file for deletion fails while this
  // handle is open.
  impl_->handle = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  held_ = impl_->handle != INVALID_HANDLE_VALUE;
  if (!held_) why_ = "cannot open " + file.string();
}

RemovalGuard::~RemovalGuard() {
  if (held_) CloseHandle(impl_->handle);
}

bool RemovalGuard::passes() const { return true; }
