/*
 * Hands LANGUAGE, LC_ALL, LC_MESSAGES and LANG to posixLanguageNames in that order, unset ones as
 * empty text.
 */
#include "platform/ui_languages.h"

#include "base/language_names.h"
#include "platform/environment.h"

std::vector<std::string> preferredUILanguages() {
  return posixLanguageNames(getEnv("LANGUAGE").value_or(""), getEnv("LC_ALL").value_or(""),
                            getEnv("LC_MESSAGES").value_or(""), getEnv("LANG").value_or(""));
}
