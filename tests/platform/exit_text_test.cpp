#include "platform/process.h"

#include <gtest/gtest.h>

TEST(ExitText, DecimalBelowTheStatusCodesHexAbove) {
  struct {
    std::uint32_t code;
    const char* text;
  } cases[] = {{1, "exit status 1"},
               {255, "exit status 255"},
               {65535, "exit status 65535"},
               {65536, "exit status 0x10000"},
               {0xC0000005, "exit status 0xc0000005"},
               {0xFFFFFFFF, "exit status 0xffffffff"}};
  for (const auto& c : cases) EXPECT_EQ(exitStatusText(c.code), c.text);
}

TEST(CommandLine, WindowsArgumentsSurviveTheParser) {
  struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {R"(C:\Agent\app\src\server.js)", R"(C:\Agent\app\src\server.js)"},
      {R"(C:\Program Files\Kelvarine\app\src\server.js)",
       R"("C:\Program Files\Kelvarine\app\src\server.js")"},
      {"", R"("")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\with space\)", R"("C:\with space\\")"},
      {R"(a\\"b c)", R"("a\\\\\"b c")"},
      {R"(tab	here)", R"("tab	here")"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsArgument(c.argument), c.quoted) << c.argument;
  EXPECT_EQ(windowsCommandLine({R"(C:\A B\node.exe)", R"(C:\x\server.js)"}),
            R"("C:\A B\node.exe" C:\x\server.js)");
}
