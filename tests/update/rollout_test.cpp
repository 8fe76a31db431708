// The staged release: how a thousand installations split over a rollout, and the installation's
// own id in the data folder.
#include "update/rollout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/text_case.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A thousand ids as installations draw them: 32 hexadecimal digits that look random.
std::vector<std::string> simulatedIds() {
  std::vector<std::string> ids;
  for (int n = 0; n < 1000; ++n) {
    Sha256 hash;
    hash.add("installation " + std::to_string(n));
    auto digest = hash.digest();
    ids.push_back(hexText(digest.data(), 16));
  }
  return ids;
}

std::set<std::string> offered(const std::vector<std::string>& ids, const std::string& version, int rollout) {
  std::set<std::string> in;
  for (const std::string& id : ids)
    if (inRollout(id, version, rollout)) in.insert(id);
  return in;
}

}  // namespace

TEST(Rollout, AStageReachesItsShareOfPcsADifferentShareForEachVersionAndKeepsThemWhenWidened) {
  const std::vector<std::string> ids = simulatedIds();
  const std::set<std::string> quarter = offered(ids, "2.0.0", 25);
  EXPECT_GE(quarter.size(), 200u);
  EXPECT_LE(quarter.size(), 300u);
  EXPECT_EQ(offered(ids, "2.0.0", 25), quarter) << "the same id gets the same answer";

  const std::set<std::string> next = offered(ids, "2.0.1", 25);
  EXPECT_GE(next.size(), 200u);
  EXPECT_LE(next.size(), 300u);
  EXPECT_NE(next, quarter) << "another version reaches other PCs first";

  const std::set<std::string> half = offered(ids, "2.0.0", 50);
  EXPECT_TRUE(std::ranges::includes(half, quarter)) << "widening keeps the PCs that have it";
  EXPECT_EQ(offered(ids, "2.0.0", 0).size(), 0u);
  EXPECT_EQ(offered(ids, "2.0.0", 100).size(), ids.size());
}

TEST(Rollout, TheInstallationIdIsDrawnOnceAndKept) {
  TempFolder dir;
  const fs::path file = dir / "installation-id";
  const InstallationId first = installationId(pathText(dir.path()));
  ASSERT_TRUE(first.kept);
  EXPECT_EQ(first.id.size(), 32u);
  EXPECT_TRUE(
      std::ranges::all_of(first.id, [](char c) { return hexValue(c) >= 0 && !(c >= 'A' && c <= 'F'); }));
  EXPECT_EQ(readFileText(file), first.id + "\n");
  EXPECT_EQ(installationId(pathText(dir.path())).id, first.id);
  EXPECT_FALSE(fs::exists(dir / "installation-id.tmp"));

  TempFolder other;
  EXPECT_NE(installationId(pathText(other.path())).id, first.id) << "each installation draws its own";
}

TEST(Rollout, AnIdFileThatHoldsNoIdIsReplacedAndAnUnwritableOneGivesAnIdForNow) {
  for (const char* content : {"", "not an id\n", "00112233445566778899AABBCCDDEEFF\n", "0011223344\n"}) {
    SCOPED_TRACE(content);
    TempFolder dir;
    writeFileText(dir / "installation-id", content);
    const InstallationId id = installationId(pathText(dir.path()));
    ASSERT_TRUE(id.kept);
    EXPECT_EQ(readFileText(dir / "installation-id"), id.id + "\n");
  }
  TempFolder dir;
  const InstallationId id = installationId(pathText(dir / "missing"));
  EXPECT_FALSE(id.kept);
  EXPECT_EQ(id.id.size(), 32u);
}
