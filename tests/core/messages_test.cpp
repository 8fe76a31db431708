#include "core/messages.h"

#include <gtest/gtest.h>

TEST(Messages, EveryLanguageHasTheSameKeys) {
  const std::vector<std::string> keys = {
      "auto", "down",    "hung",   "log",     "loop",      "open",    "quit",  "ready",   "run",    "start",
      "upd",  "updback", "upderr", "updload", "updloadmb", "updnone", "updok", "updprob", "updwait"};
  ASSERT_EQ(translations.size(), 6u);
  for (const char* code : {"de", "en", "fr", "es", "it", "nl"}) {
    ASSERT_TRUE(translations.contains(code)) << code;
    std::vector<std::string> have;
    for (const auto& [key, text] : translations.at(code)) {
      have.push_back(key);
      EXPECT_FALSE(text.empty()) << code << " " << key;
    }
    EXPECT_EQ(have, keys) << code;
  }
}

TEST(Messages, TypographyOfTheTexts) {
  const std::string ellipsis = " \u2026";
  for (const auto& [code, table] : translations) {
    const std::string& start = table.at("start");
    EXPECT_TRUE(start.ends_with(ellipsis)) << code << ": " << start;
    EXPECT_EQ(start.find("..."), std::string::npos) << code;
    EXPECT_NE(table.at("updok").find("%s"), std::string::npos) << code;
    EXPECT_NE(table.at("updnone").find("(%s)"), std::string::npos) << code;
    EXPECT_NE(table.at("updwait").find("%s"), std::string::npos) << code;
    EXPECT_NE(table.at("updback").find("%s"), std::string::npos) << code;
  }
  EXPECT_EQ(translations.at("fr").at("start"), "D\u00e9marrage de l\u2019agent \u2026");
  EXPECT_EQ(translations.at("it").at("start"), "Avvio dell\u2019agente \u2026");
  EXPECT_EQ(translations.at("fr").at("updok"), "Mise \u00e0 jour install\u00e9e : %s");
  EXPECT_EQ(translations.at("de").at("updok"), "Update installiert: %s");
  EXPECT_EQ(translations.at("nl").at("updok"), "Update ge\u00efnstalleerd: %s");
  EXPECT_EQ(translations.at("fr").at("upderr"), "\u00c9chec de la mise \u00e0 jour");
  EXPECT_EQ(translations.at("es").at("upderr"), "La actualizaci\u00f3n fall\u00f3");
  EXPECT_EQ(translations.at("de").at("open"), "Kelvarine \u00f6ffnen");
  EXPECT_EQ(translations.at("de").at("updwait"), "Update %s bereit, Neustart nach dem Druck");
  EXPECT_EQ(translations.at("de").at("updback"), "Update %s zur\u00fcckgenommen");
}

TEST(Messages, PickLanguageTakesTheFirstSupportedCode) {
  using Names = std::vector<std::string>;
  struct {
    Names preferred;
    const char* code;
  } cases[] = {
      {{"fr-CA", "en-US"}, "fr"},
      {{"pt-BR", "nl-NL"}, "nl"},
      {{"pt-BR"}, "en"},
      {{"es"}, "es"},
      {{"DE-de"}, "de"},
      {{"de-AT"}, "de"},
      {{"de-CH", "fr-FR"}, "de"},
      {{"zh-Hans-CN", "it-IT"}, "it"},
      {{"zh-Hans-CN"}, "en"},
      {{}, "en"},
      {{""}, "en"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pickLanguage(c.preferred), c.code) << ::testing::PrintToString(c.preferred);
}
