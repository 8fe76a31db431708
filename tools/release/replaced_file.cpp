/*
 * Writes path plus ".tmp", then renames it; a cleanup error is dropped so the caller gets the
 * first one.
 */
#include "replaced_file.h"

#include "platform/files.h"

[[nodiscard]] Result<void> replaceFile(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".tmp";
  Result<void> replaced = writeFile(temporary, bytes);
  if (replaced) replaced = renameReplacing(temporary, path);
  if (!replaced) ignoreError(removeFile(temporary));
  return replaced;
}
