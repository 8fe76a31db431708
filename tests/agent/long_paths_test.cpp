// An agent version whose node_modules go past Windows' old path limit of 260 characters: extracted
// by the launcher's own unzip, run, and removed whole by retention.
#include <gtest/gtest.h>

#include "agent/install_record.h"
#include "agent/runner.h"
#include "agent/versions.h"
#include "platform/files.h"
#include "platform/native_paths.h"
#include "support/agent_installation.h"
#include "support/manual_clock.h"
#include "support/succeeded.h"
#include "update/retention.h"
#include "zip/unzip.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Limits no test archive comes near.
const ExtractionLimits kRoomy{1 << 30, std::int64_t{1} << 32, 1000};

// A relative path, "/" separated, that is over 300 characters long by itself.
std::string deepName() {
  std::string name = "node_modules";
  for (int level = 0; name.size() <= 300; ++level)
    name += "/node_modules/printer-driver-bindings-level-" + std::to_string(level);
  return name;
}

TEST(LongPaths, AVersionWithDeepModulesIsExtractedRunAndRemovedWhole) {
  AgentInstallation inst;
  const std::string deepFile = deepName() + "/index.js";
  const fs::path archive = inst.root / "agent-1.1.0.zip";
  writeFileText(archive, buildZip({
                             storedEntry("package.json", R"({"name": "agent", "version": "1.1.0"})"),
                             storedEntry("src/server.js", "// the agent\n"),
                             storedEntry("fake-agent.txt", "report=1\nexit=0\n"),
                             deflatedEntry(deepFile, "module.exports = 'deep';\n"),
                         }));
  const fs::path versionFolder = inst.dataDir() / "app" / "1.1.0";
  const std::string version = pathText(versionFolder);
  ASSERT_TRUE(succeeded(unzip(pathText(archive), version, kRoomy)));
  ASSERT_TRUE(succeeded(writeInstallRecord(version, "1.1.0", std::string(64, '0'))));
  const std::string extracted = joinPath({version, deepFile});
  ASSERT_GT(extracted.size(), 300u);
  EXPECT_EQ(readFile(extracted).value_or("<unreadable>"), "module.exports = 'deep';\n");

  LauncherState& state = inst.state();
  settleLifecycle(state);
  ASSERT_EQ(
      pickApp(state.agentDir, state.dataDir, [&](const std::string& v) { return state.lifecycle.mayRun(v); }),
      version);
  EXPECT_TRUE(succeeded(runAgent(state, version, false)));
  EXPECT_EQ(inst.report(versionFolder)["cwd"], version);

  inst.addVersion("1.2.0", "1.2.0");
  inst.addVersion("1.3.0", "1.3.0");
  // Retention on a state of its own, whose clock the test drives; the run's readiness probe goes
  // on reading the first state's clock meanwhile.
  ManualClock clock;
  LauncherState& retention = inst.state();
  retention.clock = &clock;
  cleanupOld(retention, "1.3.0", "1.2.0", {});
  EXPECT_EQ(namesIn(inst.dataDir() / "app"), (std::vector<std::string>{"1.2.0", "1.3.0"}));
  EXPECT_FALSE(statReadable(extracted));
  EXPECT_FALSE(statReadable(version));
}

}  // namespace
