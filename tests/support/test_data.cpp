/*
 * Reads a test data file as text; a missing setting or file fails the running test and yields an
 * empty string, so the caller carries on.
 */
#include "support/test_data.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/native_paths.h"

std::string testDataText(const std::string& name) {
  std::optional<std::string> folder = getEnv("KLV_TEST_DATA");
  if (!folder) {
    ADD_FAILURE() << "KLV_TEST_DATA is not set";
    return {};
  }
  Result<std::string> text = readFile(joinPath({*folder, name}));
  if (!text) ADD_FAILURE() << text.error().text;
  return text.value_or("");
}
