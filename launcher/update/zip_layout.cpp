/*
 * Treats a read that delivers fewer bytes than asked as an error with the caller's text, while a
 * failed read keeps its own error.
 */
#include "update/zip_layout.h"

namespace zipLayout {

[[nodiscard]] Result<void> readExactly(ByteSource& source, std::uint64_t offset, char* buffer, std::size_t n,
                   const char* shortText) {
  Result<std::size_t> got = source.readAt(offset, buffer, n);
  if (!got) return fail(got.error());
  if (*got != n) return fail(Error{shortText});
  return {};
}

}  // namespace zipLayout
