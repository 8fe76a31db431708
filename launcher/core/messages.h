#pragma once

#include <map>
#include <string>
#include <vector>

// The texts that the user sees, by message key ("open", "auto", "log", "upd", "quit", "start",
// "run", "down", "updok", "updnone", "upderr", "updwait", "updback", "loop", "ready"). Log lines
// and errors are German and not here.
using MessageTable = std::map<std::string, std::string>;

// The tables of all six languages, by language code: "de", "en", "fr", "es", "it", "nl".
extern const std::map<std::string, MessageTable> translations;

// The first of the given language names whose code has a table; "en" when none has.
std::string pickLanguage(const std::vector<std::string>& names);

// The language of the user's current display-language preferences. Asks the system anew on
// every call.
std::string lang();
