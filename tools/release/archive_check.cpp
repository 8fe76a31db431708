/*
 * Refuses an archive over the size limit, then unpacks it into a scratch folder and compares the
 * version found there with the one being published. The size test comes first, so an oversized
 * archive is never unpacked. A version that does not match goes to versionProblem, which looks
 * into the same folder again to word the error.
 */
#include "archive_check.h"

#include "agent/versions.h"
#include "scratch_folder.h"
#include "zip/unzip.h"

namespace {

// Why an extracted package does not report version, as the publisher can mend it.
std::string versionProblem(const std::string& folder, const std::string& version) {
  // The script is tested first, so an archive that lacks it is reported that way even when its
  // version is wrong too.
  if (!hasServerScript(folder)) return "the agent would not start: the archive has no src/server.js";
  std::string found = packageVersion(folder);
  if (found.empty()) return "the archive's package.json gives no version, but " + version + " is published";
  return "the archive's package.json gives version " + found + ", but " + version + " is published";
}

}  // namespace

[[nodiscard]] Result<void> checkArchive(const FixedValues& fixed, const std::string& archive,
                                        std::int64_t size, const std::string& version) {
  if (size > fixed.archiveLimit)
    return fail("the launcher reads no more than " + std::to_string(fixed.archiveLimit) +
                " bytes of an archive, and this one has " + std::to_string(size));
  Result<ScratchFolder> scratch = ScratchFolder::create();
  if (!scratch) return fail(scratch.error());
  if (Result<void> extracted = unzip(archive, scratch->path(), extractionLimits(fixed)); !extracted)
    return fail("the launcher would refuse to extract it: " + extracted.error().text);
  if (appVersion(scratch->path()) != version) return fail(versionProblem(scratch->path(), version));
  return {};
}
