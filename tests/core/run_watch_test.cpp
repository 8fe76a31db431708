// What the launcher tells the user of the agent's runs: once when runs keep ending without
// becoming ready, and once when the agent is ready again.
#include "core/run_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plays the events of a script on a fresh watch: s a run starts, r the run in progress answers
// its readiness probe, o the answer of the run before it comes late, e the run in progress ends
// (blanks only group the runs). Gives what the user is told, in order: L for the runs that keep
// ending, R for ready again.
std::string play(const std::string& script) {
  RunWatch watch;
  std::string told;
  for (char event : script) {
    switch (event) {
      case 's':
        watch.started();
        break;
      case 'r':
        if (watch.ready(watch.current())) told += 'R';
        break;
      case 'o':
        if (watch.ready(watch.current() - 1)) told += 'R';
        break;
      case 'e':
        if (watch.ended()) told += 'L';
        break;
    }
  }
  return told;
}

TEST(RunWatch, TellsOnceOfRunsThatKeepEndingUnreadyAndOnceOfTheReadyAgain) {
  struct {
    const char* name;
    const char* script;
    const char* told;
  } cases[] = {
      {"two unready ends", "se se", ""},
      {"the third unready end in a row", "se se se", "L"},
      {"more unready ends tell nothing more", "se se se se se se", "L"},
      {"ready again after the streak", "se se se sr", "LR"},
      {"ready twice in one run", "se se se srr", "LR"},
      {"a ready run that ends again", "se se se sre sre", "LR"},
      {"ready without a streak told", "se se sr", ""},
      {"a ready run starts the count anew", "se se sre se se", ""},
      {"a ready run, then three unready ends", "se se sre se se se", "L"},
      {"a second streak is told again", "se se se sre se se se sr", "LRLR"},
      {"the late answer of an earlier run counts for nothing", "se se se so", "L"},
      {"nor does it break a streak", "se se so e", "L"},
      {"a run that is ready before its end counts as ready", "se se se sr e", "LR"},
  };
  for (const auto& c : cases) EXPECT_EQ(play(c.script), c.told) << c.name << ": " << c.script;
}

}  // namespace
