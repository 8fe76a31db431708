// The update record as the data folder holds it: written whole, read back, and never overwritten
// when it cannot be read.
#include "core/lifecycle_record.h"

#include <gtest/gtest.h>

#include "support/succeeded.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// One version in each stage, with the fields that belong to it set to values other than their
// defaults. A field added to the record needs such a value here too, or its loss in writing or
// reading would go unnoticed by the round trip.
LifecycleRecord everyStage() {
  LifecycleRecord record;
  record.versions["1.0.1"] = {.stage = VersionStage::proven, .since = 1'798'000'000};
  // The retry lies 86,400 seconds, one day, after the failure.
  record.versions["1.0.2"] = {.stage = VersionStage::failed,
                              .since = 1'798'000'100,
                              .failures = 1,
                              .reason = "3-mal beendet (exit status 1)",
                              .retryAt = 1'798'086'500};
  record.versions["1.0.3"] = {.stage = VersionStage::probation,
                              .since = 1'798'000'200,
                              .ready = true,
                              .abnormalEnds = 2,
                              .failures = 1};
  record.versions["1.0.4"] = {
      .stage = VersionStage::pending, .since = 1'798'000'300, .waitsFor = PendingCause::probation};
  record.lists = {.serial = 1'798'000'400,
                  .revokedKeys = {std::string(43, 'A') + "=", std::string(43, 'B') + "="}};
  return record;
}

TEST(LifecycleRecord, EveryStageReadsBackAsItWasWritten) {
  TempFolder data;
  ASSERT_TRUE(succeeded(writeLifecycle(pathText(data.path()), everyStage())));
  EXPECT_EQ(namesIn(data.path()), std::vector<std::string>{kLifecycleFile}) << "no temporary file is left";
  FoundRecord found = readLifecycle(pathText(data.path()));
  EXPECT_EQ(found.found, RecordFound::read);
  EXPECT_TRUE(found.record == everyStage());
  // Written again over the old one, whole.
  LifecycleRecord smaller;
  // Nothing of the first record may survive: neither its four versions nor its list serial and
  // revoked keys.
  smaller.versions["2.0"] = {.stage = VersionStage::proven};
  ASSERT_TRUE(succeeded(writeLifecycle(pathText(data.path()), smaller)));
  EXPECT_TRUE(readLifecycle(pathText(data.path())).record == smaller);
}

// This lets an older launcher read a record that a newer one has extended. It also shows that the
// list serial and the revoked keys may be missing.
TEST(LifecycleRecord, MembersThatItDoesNotKnowAreIgnored) {
  Result<LifecycleRecord> record = decodeLifecycle(
      R"({"Versions": {"1.0.1": {"State": "proven", "Since": 5, "Note": "x"}}, "Written": "by a newer launcher"})");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->versions.at("1.0.1").stage, VersionStage::proven);
  EXPECT_EQ(record->versions.at("1.0.1").since, 5);
}

TEST(LifecycleRecord, ATextThatIsNoRecordIsAnError) {
  // One fault per text: no JSON or cut off, not an object, "Versions" missing (names are
  // case-sensitive, so "versions" is just an unknown member), a wrong type, an unknown or missing
  // state, an empty version name. The last four have a valid "Versions", so that only the list
  // fields can be at fault. All give the same error text, and one bad entry rejects the whole
  // record instead of being skipped.
  for (const char* text : {
           "",
           "{",
           "[]",
           R"({"versions": {}})",
           R"({"Versions": []})",
           R"({"Versions": {"1.0.1": "proven"}})",
           R"({"Versions": {"1.0.1": {"State": "trusted"}}})",
           R"({"Versions": {"1.0.1": {"Since": 5}}})",
           R"({"Versions": {"1.0.1": {"State": "failed", "RetryAt": "tomorrow"}}})",
           R"({"Versions": {"1.0.1": {"State": "probation", "Ready": 1}}})",
           R"({"Versions": {"": {"State": "proven"}}})",
           R"({"Versions": {}, "ListSerial": "5"})",
           R"({"Versions": {}, "ListSerial": 1.5})",
           R"({"Versions": {}, "RevokedKeys": "AAAA"})",
           R"({"Versions": {}, "RevokedKeys": [1]})",
       }) {
    Result<LifecycleRecord> record = decodeLifecycle(text);
    ASSERT_FALSE(record) << text;
    EXPECT_EQ(record.error().text, "Update-Protokoll unlesbar") << text;
  }
}

TEST(LifecycleRecord, AnUnreadableRecordIsMovedAsideNeverOverwritten) {
  TempFolder data;
  const std::string garbled = R"({"Versions": {"1.0.1": {"State": "prov)";
  writeFileText(data / kLifecycleFile, garbled);
  // Reading has a side effect here: it renames the file to its name plus ".bad". The caller gets
  // an empty record and can write a new one without destroying the old bytes.
  FoundRecord found = readLifecycle(pathText(data.path()));
  EXPECT_EQ(found.found, RecordFound::unreadable);
  EXPECT_EQ(found.problem, "Update-Protokoll unlesbar");
  EXPECT_TRUE(found.record.versions.empty());
  EXPECT_FALSE(fs::exists(data / kLifecycleFile));
  EXPECT_EQ(readFileText(data / (std::string(kLifecycleFile) + ".bad")), garbled);
}

TEST(LifecycleRecord, NoFileIsNoRecordYetUnlessOneWasSetAside) {
  TempFolder data;
  FoundRecord found = readLifecycle(pathText(data.path()));
  EXPECT_EQ(found.found, RecordFound::absent);
  // Looking for a record must not create one, or the next start could no longer tell that there
  // was none.
  EXPECT_TRUE(namesIn(data.path()).empty());
  // A record set aside, and none written since (the disk was full): the record was lost, not
  // never there.
  writeFileText(data / (std::string(kLifecycleFile) + ".bad"), "{");
  // The ".bad" file alone makes the difference between absent and setAside; its content is not
  // what counts.
  EXPECT_EQ(readLifecycle(pathText(data.path())).found, RecordFound::setAside);
  ASSERT_TRUE(succeeded(writeLifecycle(pathText(data.path()), everyStage())));
  // Once a record is written again, it is what counts, and the earlier loss is no longer reported.
  EXPECT_EQ(readLifecycle(pathText(data.path())).found, RecordFound::read);
}

}  // namespace
