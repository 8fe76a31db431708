/*
 * Checks the launcher's translated texts and the choice among their languages. The tables are
 * walked by language and message number, so a gap shows up with its code and index, while a few
 * texts are compared in full to pin accents and punctuation. The language choice is tested on its
 * own, from a list of preferred locale names to a code that has a table.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

TEST(Messages, EveryLanguageHasATextOfEveryMessage) {
  // Together with the six lookups below, this size means exactly these languages: a seventh table
  // fails here until its code is added to the list.
  ASSERT_EQ(translations.size(), 6u);
  for (const char* code : {"de", "en", "fr", "es", "it", "nl"}) {
    // Stops the test at a missing language, before at() is called with its code.
    ASSERT_TRUE(translations.contains(code)) << code;
    for (std::size_t i = 0; i < kMessageCount; ++i)
      EXPECT_FALSE(translations.at(code).at(static_cast<Message>(i)).empty()) << code << " " << i;
  }
}

TEST(Messages, TypographyOfTheTexts) {
  // A space and the single character U+2026; three full stops are refused below.
  const std::string ellipsis = " \u2026";
  for (const auto& [code, table] : translations) {
    const std::string& start = table.at(Message::start);
    EXPECT_TRUE(start.ends_with(ellipsis)) << code << ": " << start;
    EXPECT_EQ(start.find("..."), std::string::npos) << code;
    // The texts with a %s have a place for a value; a translation that dropped it would lose that
    // value.
    EXPECT_NE(table.at(Message::updok).find("%s"), std::string::npos) << code;
    EXPECT_NE(table.at(Message::updnone).find("(%s)"), std::string::npos) << code;
    EXPECT_NE(table.at(Message::updwait).find("%s"), std::string::npos) << code;
    EXPECT_NE(table.at(Message::updback).find("%s"), std::string::npos) << code;
  }
  EXPECT_EQ(translations.at("fr").at(Message::start), "D\u00e9marrage de l\u2019agent \u2026");
  EXPECT_EQ(translations.at("it").at(Message::start), "Avvio dell\u2019agente \u2026");
  EXPECT_EQ(translations.at("fr").at(Message::updok), "Mise \u00e0 jour install\u00e9e : %s");
  EXPECT_EQ(translations.at("de").at(Message::updok), "Update installiert: %s");
  EXPECT_EQ(translations.at("nl").at(Message::updok), "Update ge\u00efnstalleerd: %s");
  EXPECT_EQ(translations.at("fr").at(Message::upderr), "\u00c9chec de la mise \u00e0 jour");
  EXPECT_EQ(translations.at("es").at(Message::upderr), "La actualizaci\u00f3n fall\u00f3");
  EXPECT_EQ(translations.at("de").at(Message::open), "Kelvarine \u00f6ffnen");
  EXPECT_EQ(translations.at("de").at(Message::updwait), "Update %s bereit, Neustart nach dem Druck");
  EXPECT_EQ(translations.at("de").at(Message::updback), "Update %s zur\u00fcckgenommen");
}

// Only the part before the first hyphen counts, in any letter case, and the order of preference
// decides: "pt-BR" has no table and is passed over, so "nl-NL" gives "nl". When nothing matches,
// as with an empty list or an empty name, the result is "en".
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
