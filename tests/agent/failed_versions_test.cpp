// The record of the versions that failed, in a temporary data folder.
#include "agent/failed_versions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "support/succeeded.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Versions = std::set<std::string>;

TEST(FailedVersions, EachVersionIsAddedWithItsReason) {
  TempFolder data;
  // A folder without a record reads as no failed versions, not as an error.
  EXPECT_EQ(failedVersions(pathText(data.path())), Versions{});
  ASSERT_TRUE(
      succeeded(recordFailedVersion(pathText(data.path()), "1.0.1", "3-mal beendet (exit status 1)")));
  ASSERT_TRUE(succeeded(recordFailedVersion(pathText(data.path()), "1.0.2", "nicht bereit geworden")));
  EXPECT_EQ(failedVersions(pathText(data.path())), (Versions{"1.0.1", "1.0.2"}));

  // Parsed directly because failedVersions gives a set of versions, which shows neither the
  // reasons nor the order in which the entries were added.
  const nlohmann::json entries = nlohmann::json::parse(readFileText(data / kFailedVersions)).at("failed");
  EXPECT_EQ(entries,
            nlohmann::json::array({{{"version", "1.0.1"}, {"reason", "3-mal beendet (exit status 1)"}},
                                   {{"version", "1.0.2"}, {"reason", "nicht bereit geworden"}}}));
  EXPECT_EQ(namesIn(data.path()), std::vector<std::string>{kFailedVersions}) << "no temporary file is left";
}

// What a record that the launcher did not write, or that was cut short, reads as, and what the
// next failure makes of it.
TEST(FailedVersions, ARecordThatCannotBeReadNamesNoneAndTheNextFailureReplacesItWhole) {
  struct {
    const char* name;
    // No record and an empty one are separate cases: std::nullopt writes no file, "" writes a file
    // of zero bytes.
    std::optional<std::string> record;    // none: no record
    std::optional<std::string> leftover;  // what an interrupted write left under the temporary name
    // Only entries with a text as their version count, so of the five mixed shapes just "1.3" is
    // read. A record that is not valid JSON, or whose "failed" is no list, gives none, even where
    // a version can still be made out in it.
    Versions read;
    // What could be read is carried over: "1.3" stays beside "2.0". The record cut short loses its
    // "1.0.1" and holds "2.0" alone.
    Versions afterFailure;  // once 2.0 failed
  } cases[] = {
      {"no record", std::nullopt, std::nullopt, {}, {"2.0"}},
      {"an empty file", "", std::nullopt, {}, {"2.0"}},
      {"cut short", R"({"failed": [{"version": "1.0.1", "rea)", std::nullopt, {}, {"2.0"}},
      {"a list", R"([{"version": "1.0.1"}])", std::nullopt, {}, {"2.0"}},
      {"failed is no list", R"({"failed": {"version": "1.0.1"}})", std::nullopt, {}, {"2.0"}},
      {"entries of other shapes are passed over",
       R"({"failed": [1, "1.0.1", {"version": 2}, {"reason": "x"}, {"version": "1.3", "reason": "y"}]})",
       std::nullopt,
       {"1.3"},
       {"1.3", "2.0"}},
      {"a long record that is no JSON", std::string(100'000, 'x'), std::nullopt, {}, {"2.0"}},
      {"an interrupted write",
       R"({"failed": [{"version": "1.1", "reason": "y"}]})",
       R"({"failed": [{"version": "1.1", "reason": "y"}, {"vers)",
       {"1.1"},
       {"1.1", "2.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder data;
    if (c.record) writeFileText(data / kFailedVersions, *c.record);
    // The leftover is itself cut short. Reading must take the record and ignore this file, and the
    // next write must not be hindered by it.
    if (c.leftover) writeFileText(data / (std::string(kFailedVersions) + ".tmp"), *c.leftover);
    EXPECT_EQ(failedVersions(pathText(data.path())), c.read);
    ASSERT_TRUE(succeeded(recordFailedVersion(pathText(data.path()), "2.0", "nicht bereit geworden")));
    EXPECT_EQ(failedVersions(pathText(data.path())), c.afterFailure);
    // Accepts only text that is valid JSON as a whole, so remains of a longer old record after the
    // new one would fail here.
    EXPECT_TRUE(nlohmann::json::accept(readFileText(data / kFailedVersions)));
    // The record is the only file left, so the planted leftover is gone too.
    EXPECT_EQ(namesIn(data.path()), std::vector<std::string>{kFailedVersions});
  }
}

TEST(FailedVersions, AFolderThatCannotBeWrittenGivesAnError) {
  TempFolder root;
  // A file where the data folder should be: nothing can be written inside it.
  writeFileText(root / "data", "a file");
  Result<void> recorded = recordFailedVersion(pathText(root / "data"), "1.0.1", "nicht bereit geworden");
  ASSERT_FALSE(recorded);
  // The error has to name the record's file, so that its text tells what could not be written.
  EXPECT_NE(recorded.error().text.find(kFailedVersions), std::string::npos) << recorded.error().text;
  // Reading does not report the unusable folder; it gives no versions, just as for a missing
  // record. The file standing in the folder's place must keep its content.
  EXPECT_EQ(failedVersions(pathText(root / "data")), Versions{});
  EXPECT_EQ(readFileText(root / "data"), "a file");
}

}  // namespace
