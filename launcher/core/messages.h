#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The texts that the user sees, one per message, named by the message keys of the tables ("open",
// "log", "updok", ...); the key "auto" is a word of C++ and reads autostart here. Log lines and
// errors are German and not here.
enum class Message {
  open,
  autostart,
  log,
  upd,
  quit,
  start,
  run,
  down,
  updok,
  updnone,
  upderr,
  updwait,
  updprob,
  updback,
  updload,
  updloadmb,
  loop,
  hung,
  ready,
};

inline constexpr std::size_t kMessageCount = static_cast<std::size_t>(Message::ready) + 1;

// One language's text of every message.
class MessageTable {
 public:
  MessageTable() = default;
  explicit MessageTable(const std::array<std::string_view, kMessageCount>& texts) {
    for (std::size_t i = 0; i < kMessageCount; ++i) texts_[i] = texts[i];
  }

  const std::string& at(Message message) const { return texts_[static_cast<std::size_t>(message)]; }

 private:
  std::array<std::string, kMessageCount> texts_{};
};

// The tables of all six languages, by language code: "de", "en", "fr", "es", "it", "nl".
extern const std::map<std::string, MessageTable> translations;

// The first of the given language names whose code has a table; "en" when none has.
std::string pickLanguage(const std::vector<std::string>& names);

// The language of the user's current display-language preferences. Asks the system anew on
// every call.
std::string lang();
