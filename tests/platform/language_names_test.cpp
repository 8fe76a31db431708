/*
 * Table tests for two steps of choosing a language: turning POSIX locale variables into names such
 * as "de-DE", and cutting a name down to its lower-case code.
 */
#include "platform/language_names.h"

#include <gtest/gtest.h>

TEST(LanguageNames, CodeIsTheLowerCasePartBeforeTheFirstDash) {
  struct {
    const char* name;
    const char* code;
  } cases[] = {{"de-DE", "de"}, {"DE-de", "de"}, {"es", "es"}, {"zh-Hans-CN", "zh"}, {"", ""}, {"-x", ""}};
  for (const auto& c : cases) EXPECT_EQ(languageCode(c.name), c.code) << c.name;
}

TEST(LanguageNames, PosixLocaleVariablesGiveNamesInPreferenceOrder) {
  using Names = std::vector<std::string>;
  // The encoding and modifier are dropped and the underscore becomes a dash, so "fr_CA.UTF-8@euro"
  // gives "fr-CA". LANGUAGE is a list split at colons, whose empty parts are skipped: "fr::en"
  // gives two names. An empty variable counts as not set.
  struct {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Names expected;
  } cases[] = {
      {"", "", "", "de_DE.UTF-8", {"de-DE"}},
      {"", "", "", "fr_CA.UTF-8@euro", {"fr-CA"}},
      {"pt_BR:nl_NL", "", "", "de_DE.UTF-8", {"pt-BR", "nl-NL"}},
      {"fr::en", "", "", "", {"fr", "en"}},
      {"", "it_IT.UTF-8", "es_ES.UTF-8", "de_DE.UTF-8", {"it-IT"}},
      {"", "", "es_ES.UTF-8", "de_DE.UTF-8", {"es-ES"}},
      {"", "C", "es_ES.UTF-8", "de_DE.UTF-8", {}},  // the first set variable decides
      {"", "", "", "C.UTF-8", {}},
      {"", "", "", "POSIX", {}},
      {"C", "", "", "nl_NL.UTF-8", {"nl-NL"}},  // a LANGUAGE naming nothing falls back
      {"", "", "", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posixLanguageNames(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
        << "LANGUAGE=" << c.language << " LC_ALL=" << c.lcAll << " LC_MESSAGES=" << c.lcMessages
        << " LANG=" << c.lang;
  }
}
