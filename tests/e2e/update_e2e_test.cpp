// The launcher updating its agent for real: a launcher with the fake agent at version 1.0.0, the
// test server offering 1.0.1 in a list signed by the test's key, and short update waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include <nlohmann/json.hpp>

#include "agent/versions.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "core/lifecycle_record.h"
#include "e2e/updating_launcher.h"
#include "ed25519_signing.h"
#include "release_texts.h"
#include "support/agent_installation.h"
#include "support/list_gate.h"
#include "support/loopback_server.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"
#include "zip/zip_builder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(UpdateEndToEnd, ANewerVersionIsInstalledAndRunsAtOnceAndOldOnesAreTrimmed) {
  UpdatingLauncher u;
  // Older versions lie installed already; the installation's own 1.0.0 runs first.
  writeInstalledVersion(u.apps() / "0.8", "0.8");
  writeInstalledVersion(u.apps() / "0.9", "0.9");
  std::string archive = readFileText(zipFixture("package-1.0.1.zip"));
  std::string manifest = manifestText("1.0.1", publishOnTestServer("agent-1.0.1.zip", archive),
                                      sha256Hex(archive), static_cast<std::int64_t>(archive.size()));
  std::string listURL = publishOnTestServer("latest.json", u.publisher.sign(manifest));

  ChildProcess launcher(u.options(listURL));
  ASSERT_TRUE(eventually([&] { return !linesWith(u.log(), "Agent 1.0.0 gestartet").empty(); }, 30s));
  ASSERT_TRUE(eventually([&] { return !linesWith(u.log(), "Agent 1.0.1 gestartet").empty(); }, 60s))
      << readFileText(u.log());
  EXPECT_EQ(linesWith(u.log(), "Update 1.0.0 \u2192 1.0.1, Neustart").size(), 1u);
  EXPECT_TRUE(fs::exists(u.apps() / "1.0.1" / "src" / "server.js"));
  EXPECT_EQ(readFileText(u.apps() / "1.0.1" / "package.json"), R"({"name": "agent", "version": "1.0.1"})");
  EXPECT_TRUE(linesWith(u.log(), "Neustart in").empty()) << "the restart after an update waits for nothing";

  // The retention keeps the two newest installed versions; the installation's own folder is not
  // among them.
  EXPECT_TRUE(eventually([&] { return !fs::exists(u.apps() / "0.8"); }, 30s));
  EXPECT_TRUE(fs::exists(u.apps() / "0.9"));
  EXPECT_TRUE(fs::exists(u.apps() / "1.0.1"));

  // Later periodic checks find nothing newer and change nothing.
  std::size_t starts = linesWith(u.log(), " Agent ").size();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(linesWith(u.log(), " Agent ").size(), starts);
  EXPECT_TRUE(linesWith(u.log(), "Update:").empty()) << readFileText(u.log());
  u.end(launcher);
}

TEST(UpdateEndToEnd, AnUpdateIsNotHeldUpByAChildOfTheOldAgentThatHoldsItsOutput) {
  UpdatingLauncher u;
  // 1.0.0 starts a child that shares its output and runs until it is killed.
  writeFileText(u.box.agentDir() / "app" / "fake-agent.txt", "child=1\nstdout=1.0.0 is up\\n\n");
  std::string archive = readFileText(zipFixture("package-1.0.1-talking.zip"));
  std::string manifest = manifestText("1.0.1", publishOnTestServer("agent-1.0.1-talking.zip", archive),
                                      sha256Hex(archive), static_cast<std::int64_t>(archive.size()));
  std::string listURL = publishOnTestServer("latest-talking.json", u.publisher.sign(manifest));
  fs::path agentLog = u.box.perUserDataDir() / "logs" / "agent.log";

  ChildProcess launcher(u.options(listURL));
  ASSERT_TRUE(eventually([&] { return fs::exists(u.box.agentDir() / "app" / "child.pid"); }, 30s));
  long oldChild = std::stol(readFileText(u.box.agentDir() / "app" / "child.pid"));
  ASSERT_TRUE(
      eventually([&] { return !linesWith(u.log(), "Update 1.0.0 \u2192 1.0.1, Neustart").empty(); }, 60s))
      << readFileText(u.log());
  auto updated = std::chrono::steady_clock::now();
  // The old child never ends by itself: the new agent can only speak if the run ended without it.
  ASSERT_TRUE(
      eventually([&] { return readFileText(agentLog).find("1.0.1 is up") != std::string::npos; }, 60s))
      << readFileText(u.log());
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - updated);
  std::cout << "the new agent spoke " << elapsed.count() << " ms after the update line was seen\n";
  EXPECT_TRUE(eventually([&] { return !processAlive(oldChild); })) << "a process of the old run remains";
  EXPECT_TRUE(linesWith(u.log(), "Neustart in").empty()) << readFileText(u.log());
  u.end(launcher);
}

// A package of version 1.0.1 with 4 MiB of assets that do not compress, so that its download
// arrives in many pieces.
std::string largePackage() {
  std::mt19937 random(7);
  std::string assets(4 << 20, '\0');
  for (char& c : assets) c = static_cast<char>(random());
  return buildZip({storedEntry("package.json", R"({"name": "agent", "version": "1.0.1"})"),
                   storedEntry("src/server.js", "// the agent\n"), storedEntry("assets/big.bin", assets)});
}

TEST(UpdateEndToEnd, ADownloadThatTheLaunchersEndCutShortIsResumedByTheNextLauncher) {
  UpdatingLauncher u;
  const std::string archive = largePackage();
  const std::string published = publishOnTestServer("agent-1.0.1-resumed.zip", archive);
  const std::string zip = resumableAddress("plain", published);
  const std::string listURL = publishOnTestServer(
      "latest.json", u.publisher.sign(manifestText("1.0.1", zip, sha256Hex(archive),
                                                   static_cast<std::int64_t>(archive.size()))));

  // The first launcher ends as if killed once the first bytes are stored.
  ChildOptions interrupted = u.options(listURL);
  interrupted.environment["KLV_TEST_END_AT"] = "download";
  {
    ChildProcess launcher(interrupted);
    ASSERT_EQ(launcher.wait(60s), std::optional<int>(137)) << readFileText(u.log());
  }
  ASSERT_TRUE(eventually([&] {
    std::vector<long> agents = u.box.agentStarts();
    return std::none_of(agents.begin(), agents.end(), processAlive);
  }));
  const fs::path partial = u.apps() / "1.0.1.zip.partial";
  ASSERT_TRUE(fs::exists(partial)) << readFileText(u.log());
  const auto stored = static_cast<std::int64_t>(fs::file_size(partial));
  ASSERT_LT(stored, static_cast<std::int64_t>(archive.size()));
  const std::int64_t sentBefore = bytesSentFor(zip);

  ChildProcess next(u.options(listURL));
  ASSERT_TRUE(eventually([&] { return !linesWith(u.log(), "Agent 1.0.1 gestartet").empty(); }, 60s))
      << readFileText(u.log());
  EXPECT_EQ(bytesSentFor(zip) - sentBefore, static_cast<std::int64_t>(archive.size()) - stored)
      << "only the rest is fetched";
  EXPECT_EQ(linesWith(u.log(), "Update 1.0.1: Download ab ").size(), 1u) << readFileText(u.log());
  EXPECT_EQ(linesWith(u.log(), " geladen in ").size(), 1u) << readFileText(u.log());
  EXPECT_EQ(namesIn(u.apps()), std::vector<std::string>{"1.0.1"});
  u.end(next);
}

TEST(UpdateEndToEnd, AnUpdateFetchesOnlyWhatChangedAndOneCutShortByTheLaunchersEndIsCompletedByTheNext) {
  // 1.0.1 shares its 4 MiB of assets and its server with the running 1.0.0; its package changed.
  std::mt19937 random(11);
  std::string assets(4 << 20, '\0');
  for (char& c : assets) c = static_cast<char>(random());
  const std::string archive =
      buildZip({deflatedEntry("package.json", R"({"name": "agent", "version": "1.0.1"})"),
                storedEntry("src/server.js", "// the agent\n"), storedEntry("assets/big.bin", assets)});
  const std::string indexText = archiveIndexText(archiveIndexOf(archive));
  for (const char* step : {"extracting", "download"}) {
    SCOPED_TRACE(step);
    UpdatingLauncher u;
    writeFileText(u.box.agentDir() / "app" / "assets" / "big.bin", assets);
    const std::string zip = resumableAddress("plain", publishOnTestServer("agent-1.0.1-delta.zip", archive));
    const std::string index = publishOnTestServer("agent-1.0.1-delta.zip.index.json", indexText);
    const std::string manifest = withMembers(
        manifestText("1.0.1", zip, sha256Hex(archive), static_cast<std::int64_t>(archive.size())),
        nlohmann::json{
            {"Index", {{"Url", index}, {"Size", indexText.size()}, {"Sha256", sha256Hex(indexText)}}}}
            .dump());
    const std::string listURL = publishOnTestServer("latest.json", u.publisher.sign(manifest));

    ChildOptions interrupted = u.options(listURL);
    interrupted.environment["KLV_TEST_END_AT"] = step;
    {
      ChildProcess launcher(interrupted);
      ASSERT_EQ(launcher.wait(60s), std::optional<int>(137)) << readFileText(u.log());
    }
    ASSERT_TRUE(eventually([&] {
      std::vector<long> agents = u.box.agentStarts();
      return std::none_of(agents.begin(), agents.end(), processAlive);
    }));
    EXPECT_EQ(installedVersion(pathText(u.apps() / "1.0.1")), "");

    ChildProcess next(u.options(listURL));
    ASSERT_TRUE(eventually([&] { return !linesWith(u.log(), "Agent 1.0.1 gestartet").empty(); }, 60s))
        << readFileText(u.log());
    EXPECT_EQ(readFileText(u.apps() / "1.0.1" / "assets" / "big.bin"), assets);
    EXPECT_EQ(readFileText(u.apps() / "1.0.1" / "package.json"), R"({"name": "agent", "version": "1.0.1"})");
    EXPECT_LT(bytesSentFor(zip), 10'000) << "of " << archive.size();
    const std::vector<std::string> told = linesWith(u.log(), " Dateien geladen, ");
    ASSERT_EQ(told.size(), 1u) << readFileText(u.log());
    EXPECT_NE(told[0].find("Update 1.0.1: 1 von 3 Dateien geladen, "), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(" KB statt 4 MB"), std::string::npos) << told[0];
    EXPECT_TRUE(linesWith(u.log(), "ganzes ZIP").empty()) << readFileText(u.log());
    EXPECT_EQ(namesIn(u.apps()), std::vector<std::string>{"1.0.1"});
    u.end(next);
  }
}

// An expiry that no test run reaches.
constexpr const char* kLater = "2100-01-01T00:00:00Z";

// The list of publisher that offers the package fixture as version, with this serial.
std::string freshOffer(const TestPublisher& publisher, const std::string& version, const std::string& fixture,
                       std::int64_t serial) {
  const std::string archive = readFileText(zipFixture(fixture));
  const std::string offer = manifestText(version, publishOnTestServer(fixture, archive), sha256Hex(archive),
                                         static_cast<std::int64_t>(archive.size()));
  return publisher.sign(withMembers(offer, nlohmann::json{{"Serial", serial}, {"Expires", kLater}}.dump()));
}

// The list as klv-release resign makes it from list: its offer kept, serial and expiry renewed,
// signed again by publisher.
std::string resigned(const std::string& list, const TestPublisher& publisher, std::int64_t serial) {
  const std::string payload = *base64Decode(nlohmann::json::parse(list).at("Payload").get<std::string>());
  const std::string renewed = *renewedPayload(payload, serial, kLater, {}, std::nullopt);
  return signedListText(
      renewed, {{publisher.publicKeyBase64, base64Encode(*ed25519Sign(publisher.privateKey, renewed))}});
}

TEST(UpdateEndToEnd, AnOlderListAfterANewerOneIsRefusedAndChangesNothingAndItsRenewalIsTaken) {
  UpdatingLauncher u;
  // The checks go through the gate one at a time: once the next one waits there, the launcher
  // is done with the list before it.
  ListGate gate;
  const std::string newer = freshOffer(u.publisher, "1.0.1", "package-1.0.1-ready.zip", 5);
  const std::string older = freshOffer(u.publisher, "1.0.2", "package-1.0.2-ready.zip", 4);
  ChildOptions options = u.options(gate.url());
  options.environment["KLV_TEST_PROBE_PAUSE_MS"] = "100";
  options.environment["KLV_TEST_PROBATION_MS"] = "1000";
  const fs::path record = u.box.perUserDataDir() / kLifecycleFile;

  gate.pass(httpAnswer(200, newer));
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return gate.requests() >= 2; }, 60s)) << readFileText(u.log());
  // 1.0.1 proven, so that nothing but a list changes the record.
  ASSERT_TRUE(eventually([&] { return recordedStage(u.box.perUserDataDir(), "1.0.1") == "proven"; }, 60s))
      << readFileText(u.log());
  const std::string recordBefore = readFileText(record);
  const std::vector<std::string> versionsBefore = namesIn(u.apps());
  EXPECT_EQ(versionsBefore, std::vector<std::string>{"1.0.1"});

  // The older list offers a newer version: taken, it would install 1.0.2.
  gate.pass(httpAnswer(200, older));
  ASSERT_TRUE(eventually([&] { return gate.requests() >= 3; }, 60s)) << readFileText(u.log());
  EXPECT_EQ(linesWith(u.log(), "Update: Versionsliste veraltet (Serial 4, bekannt 5)").size(), 1u)
      << readFileText(u.log());
  EXPECT_EQ(readFileText(record), recordBefore);
  EXPECT_EQ(namesIn(u.apps()), versionsBefore);

  // The same offer renewed by its publisher is taken.
  gate.pass(httpAnswer(200, resigned(older, u.publisher, 6)));
  ASSERT_TRUE(eventually([&] { return !linesWith(u.log(), "Agent 1.0.2 gestartet").empty(); }, 60s))
      << readFileText(u.log());
  Result<LifecycleRecord> after = decodeLifecycle(readFileText(record));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->lists.serial, 6);
  EXPECT_EQ(linesWith(u.log(), "Versionsliste veraltet").size(), 1u) << readFileText(u.log());
  gate.open(httpAnswer(503, ""));
  u.end(launcher);
}

TEST(UpdateEndToEnd, AFailingServerIsLoggedAtEachPeriodicCheckOnly) {
  UpdatingLauncher u;
  ChildProcess launcher(u.options(testServer().httpsBase() + "/status/503"));
  ASSERT_TRUE(
      eventually([&] { return linesWith(u.log(), "Update: Versionsliste HTTP 503").size() >= 3; }, 60s))
      << readFileText(u.log());
  EXPECT_EQ(linesWith(u.log(), " Agent ").size(), 1u) << "the agent keeps running";
  EXPECT_FALSE(fs::exists(u.apps()));
  u.end(launcher);
}

}  // namespace
