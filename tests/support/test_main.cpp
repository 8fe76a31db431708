#include <gtest/gtest.h>

#include <optional>

#include "platform/http_client.h"
#include "support/crash_report.h"

// GoogleTest's main, run after the HTTP helper's part: a test program that makes requests
// serves as its own helper.
int main(int argc, char** argv) {
  if (std::optional<int> helper = serveAsHttpHelper(argc, argv)) return *helper;
  reportCrashes();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
