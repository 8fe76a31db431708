#include "platform/language_names.h"

#include <cctype>

std::string languageCode(std::string_view name) {
  std::string code(name.substr(0, name.find('-')));
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

namespace {

// "de_DE.UTF-8@euro" becomes "de-DE"; "" for a locale that names no language.
std::string localeLanguageName(std::string_view locale) {
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  std::string out(name);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

}  // namespace

std::vector<std::string> posixLanguageNames(std::string_view language, std::string_view lcAll,
                                            std::string_view lcMessages, std::string_view lang) {
  std::vector<std::string> names;
  while (!language.empty()) {
    std::size_t colon = language.find(':');
    std::string name = localeLanguageName(language.substr(0, colon));
    if (!name.empty()) names.push_back(name);
    language = colon == std::string_view::npos ? std::string_view() : language.substr(colon + 1);
  }
  if (!names.empty()) return names;
  for (std::string_view locale : {lcAll, lcMessages, lang}) {
    if (locale.empty()) continue;
    std::string name = localeLanguageName(locale);
    if (!name.empty()) names.push_back(name);
    break;
  }
  return names;
}
