#include "platform/ui_languages.h"

#include "platform/environment.h"
#include "platform/language_names.h"

std::vector<std::string> preferredUILanguages() {
  return posixLanguageNames(getEnv("LANGUAGE").value_or(""), getEnv("LC_ALL").value_or(""),
                            getEnv("LC_MESSAGES").value_or(""), getEnv("LANG").value_or(""));
}
