#pragma once

#include <string>
#include <string_view>
#include <vector>

// The language code of a language name such as "de-AT" or "DE-de": the part before the first
// "-", in lower case.
std::string languageCode(std::string_view name);

// The user's preferred language names on a POSIX desktop, in the form "de-DE": the entries of
// LANGUAGE (a colon list), else the first non-empty of LC_ALL, LC_MESSAGES and LANG. Codeset
// and modifier are dropped ("de_DE.UTF-8@euro" is "de-DE"); "C" and "POSIX" name no language.
std::vector<std::string> posixLanguageNames(std::string_view language, std::string_view lcAll,
                                            std::string_view lcMessages, std::string_view lang);
