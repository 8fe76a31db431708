#include "agent/agent_environment.h"

#include <gtest/gtest.h>

using Entries = std::vector<std::string>;

TEST(AgentEnvironment, DedupKeepsTheLastEntryAtItsOwnPlace) {
  struct {
    Entries in;
    bool ignoreCase;
    Entries out;
  } cases[] = {
      {{"A=1", "B=2", "A=3"}, false, {"B=2", "A=3"}},
      {{"Path=x", "B=2", "PATH=y"}, true, {"B=2", "PATH=y"}},
      {{"Path=x", "B=2", "PATH=y"}, false, {"Path=x", "B=2", "PATH=y"}},
      {{"=C:=C:\\x", "=D:=D:\\", "=C:=C:\\y"}, true, {"=D:=D:\\", "=C:=C:\\y"}},
      {{"NOVALUE", "A=", "A=1=2"}, false, {"NOVALUE", "A=1=2"}},
      {{}, false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dedupEnvironment(c.in, c.ignoreCase), c.out) << ::testing::PrintToString(c.in);
}

TEST(AgentEnvironment, TheAgentsEntriesFollowAndReplaceTheInheritedOnes) {
  AgentSettings settings{"D:\\Data\\data", 8090,     "de", "C:\\A\\ffmpeg\\ffmpeg.exe",
                         "C:\\A\\ffmpeg",  "windows"};
  EnvironmentRules windows{true, ';'};
  struct {
    const char* name;
    Entries inherited;
    Entries expected;
  } cases[] = {
      {"Path spelled otherwise",
       {"Path=C:\\Windows", "KLV_PORT=1234", "TEMP=C:\\T"},
       {"TEMP=C:\\T", "KLV_DATA=D:\\Data\\data", "KLV_PORT=8090", "KLV_LANG=de",
        "KLV_FFMPEG=C:\\A\\ffmpeg\\ffmpeg.exe", "KLV_PLATFORM=windows", "PATH=C:\\A\\ffmpeg;C:\\Windows"}},
      {"no PATH",
       {"klv_lang=xx"},
       {"KLV_DATA=D:\\Data\\data", "KLV_PORT=8090", "KLV_LANG=de", "KLV_FFMPEG=C:\\A\\ffmpeg\\ffmpeg.exe",
        "KLV_PLATFORM=windows", "PATH=C:\\A\\ffmpeg;"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agentEnvironment(c.inherited, settings, windows), c.expected) << c.name;

  AgentSettings linux{"/d/data", 8090, "fr", "/a/ffmpeg/ffmpeg", "/a/ffmpeg", "linux"};
  EXPECT_EQ(agentEnvironment({"Path=/opt", "PATH=/usr/bin", "HOME=/h"}, linux, {false, ':'}),
            (Entries{"Path=/opt", "HOME=/h", "KLV_DATA=/d/data", "KLV_PORT=8090", "KLV_LANG=fr",
                     "KLV_FFMPEG=/a/ffmpeg/ffmpeg", "KLV_PLATFORM=linux", "PATH=/a/ffmpeg:/usr/bin"}));
}
