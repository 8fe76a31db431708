/*
 * Runs openURL with a recording opener and with a PATH that has none, checking what reaches the
 * opener and that the call returns only after it has recorded.
 */
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include "posix/env_override.h"
#include "support/opener_record.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(OpenURL, HandsTheTargetAsOneArgumentToTheOpenerAndWaitsForIt) {
  TempFolder dir;
  OpenerRecord opened;
  const std::string targets[] = {
      "http://localhost:8090",
      pathText(dir / "Kelvarine" / "logs"),
      "/tmp/a b/$(touch " + pathText(dir / "pwned") + ");x",
  };
  std::vector<std::string> expected;
  for (const std::string& target : targets) {
    openURL(target);
    // The stand-in pauses before it records: a caller that did not wait would see nothing yet.
    expected.push_back(target);
    EXPECT_EQ(opened.targets(), expected);
  }
  // A shell would have run the $(touch ...) inside the third target and created this file.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(OpenURL, AMissingOpenerIsSilent) {
  TempFolder empty;
  EnvOverride path("PATH", pathText(empty.path()));
  openURL("http://localhost:8090");
}
