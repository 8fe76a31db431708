/*
 * Finds a ZIP fixture's path; without the setting the test fails and the current folder stands in.
 */
#include "support/zip_fixtures.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

std::filesystem::path zipFixture(const std::string& name) {
  std::optional<std::string> folder = getEnv("KLV_ZIP_FIXTURES");
  if (!folder) ADD_FAILURE() << "KLV_ZIP_FIXTURES is not set";
  return std::filesystem::path(folder.value_or(".")) / name;
}
