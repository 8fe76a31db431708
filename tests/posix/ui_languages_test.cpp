/*
 * Sets four locale variables for each case and checks which language code the launcher's texts
 * then use.
 */
#include "platform/ui_languages.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "posix/env_override.h"

TEST(UILanguages, TheDesktopLocaleVariablesChooseTheLanguage) {
  // LANGUAGE may hold a list: pt_BR:nl_NL is expected to give nl, not pt. LC_ALL goes before
  // LC_MESSAGES, and that before LANG.
  struct {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* code;
  } cases[] = {
      {"", "", "", "de_DE.UTF-8", "de"},
      {"pt_BR:nl_NL", "", "", "de_DE.UTF-8", "nl"},
      {"", "", "it_IT.UTF-8", "de_DE.UTF-8", "it"},
      {"", "fr_CA.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8", "fr"},
      {"", "", "", "C.UTF-8", "en"},
      {"", "", "", "", "en"},
  };
  for (const auto& c : cases) {
    EnvOverride language("LANGUAGE", c.language);
    EnvOverride lcAll("LC_ALL", c.lcAll);
    EnvOverride lcMessages("LC_MESSAGES", c.lcMessages);
    EnvOverride lang("LANG", c.lang);
    // The local lang hides the function of that name.
    EXPECT_EQ(::lang(), c.code) << c.language << "|" << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
}
