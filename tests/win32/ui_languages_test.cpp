/*
 * Reads the system's real language list and checks that lang() is what pickLanguage makes of it
 * and has translations.
 */
#include "platform/ui_languages.h"

#include <gtest/gtest.h>

#include "core/messages.h"

TEST(UILanguages, TheSystemListIsReadWhole) {
  std::vector<std::string> names = preferredUILanguages();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('\0'), std::string::npos) << name;
  }
  EXPECT_EQ(lang(), pickLanguage(names));
  EXPECT_TRUE(translations.contains(lang()));
}
