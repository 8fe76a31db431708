/*
 * Creates the folder under TMPDIR, or under /tmp when that is unset or empty, and removes it on
 * destruction.
 */
#include "scratch_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/native_paths.h"
#include "platform/posix/posix_error.h"

[[nodiscard]] Result<ScratchFolder> ScratchFolder::create() {
  std::string parent = getEnv("TMPDIR").value_or("");
  if (parent.empty()) parent = "/tmp";
  std::string pattern = joinPath({parent, "klv-release-XXXXXX"});
  // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy, which then
  // holds the real path.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return fail(posixError("mkdir " + pattern, errno));
  return ScratchFolder(name.data());
}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) ignoreError(removeTree(path_));
}
