#include "update/zip_layout.h"

namespace zipLayout {

Status readExactly(ByteSource& source, std::uint64_t offset, char* buffer, std::size_t n,
                   const char* shortText) {
  Result<std::size_t> got = source.readAt(offset, buffer, n);
  if (!got) return got.error();
  if (*got != n) return Error{shortText};
  return std::nullopt;
}

}  // namespace zipLayout
