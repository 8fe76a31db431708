// The update server misbehaving towards the real launcher: the test launcher with the fake agent at
// 1.0.0 and version 0.9 installed, the test server offering 1.0.1 in a list signed by the test's
// key, and one fault of the server's in each case, in the version list's fetch or in the
// archive's. Each check ends with its own error in the launcher log, and nothing else changes:
// the installed versions, the running agent, the launcher, which ends as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text_case.h"
#include "e2e/updating_launcher.h"
#include "platform/http_client.h"
#include "support/agent_installation.h"
#include "support/loopback_socket.h"
#include "support/test_server.h"
#include "support/zip_fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every folder and file below a folder, with the files' bytes.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    tree[e.path().lexically_relative(folder).generic_string()] =
        e.is_directory() ? "(folder)" : readFileText(e.path());
  return tree;
}

// How many requests the test server has had for a path with its query.
int requestsFor(const std::string& pathAndQuery) {
  std::string body;
  Result<int> status =
      httpGet(testServer().httpBase() + "/requests" + pathAndQuery, 10s, firstBytesInto(body, 32));
  return status && *status == 200 ? std::stoi(body) : -1;
}

// What a check's error must say, given the faulty address.
using ErrorCheck =
    std::function<testing::AssertionResult(const std::string& error, const std::string& address)>;

ErrorCheck exactly(const std::string& text) {
  return [text](const std::string& error, const std::string&) {
    if (error == text) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the error is \"" << error << "\", not \"" << text << "\"";
  };
}

// The HTTP client's failure for the address, with a cause that passes causeCheck.
ErrorCheck clientFailureWith(std::function<bool(const std::string& cause)> causeCheck) {
  return [causeCheck](const std::string& error, const std::string& address) {
    const std::string prefix = "Get \"" + address + "\": ";
    if (!error.starts_with(prefix))
      return testing::AssertionFailure() << "\"" << error << "\" is not a failure of " << address;
    if (causeCheck(error.substr(prefix.size()))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the cause in \"" << error << "\" is not the one awaited";
  };
}

// A cause of the launcher's own.
ErrorCheck clientFailure(const std::string& cause) {
  return clientFailureWith([cause](const std::string& given) { return given == cause; });
}

// A cause that the system words: it holds one of the words, without regard to case. Wine's
// WinHTTP has no texts for its errors, so that there the cause reads "WinHTTP error <code>": the
// words name the codes too.
ErrorCheck clientFailureSaying(const std::vector<std::string>& words) {
  return clientFailureWith([words](const std::string& cause) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return lowerCase(cause).find(w) != std::string::npos; });
  });
}

// The JSON reader's error for a body that is no complete envelope; it quotes no more than the
// start of what the server sent, which here is "A" after "A".
ErrorCheck unreadableList() {
  return [](const std::string& error, const std::string&) {
    if (!error.starts_with("[json.exception.parse_error"))
      return testing::AssertionFailure()
             << "\"" << error.substr(0, 200) << "\" is not the JSON reader's error";
    if (error.find(std::string(64, 'A')) != std::string::npos)
      return testing::AssertionFailure() << "the error of " << error.size() << " bytes quotes the body";
    return testing::AssertionSuccess();
  };
}

enum class Fetch { list, archive };

// The launcher's environment of a case, KLV_TEST_* settings among it; made when the case runs,
// once the test server's facts can be read.
using Environment = std::function<std::map<std::string, std::string>()>;

Environment settings(std::map<std::string, std::string> values) {
  return [values] { return values; };
}

// One fault of the server's, in the fetch of the list or of the archive.
struct ServerFault {
  std::string name;
  Fetch where;
  // The faulty address, given the address of the list or archive as it should be served and the
  // name of the file published with filler's bytes.
  std::function<std::string(const std::string& good, const std::string& fillerName)> address;
  ErrorCheck error;
  // The requests that the server sees for the faulty address in each check.
  int requestsPerCheck = 1;
  Environment environment = settings({});
  // The bytes published for the case, made from the list or archive as it should be.
  std::function<std::string(const std::string& good)> filler = {};
  // A fault that comes at every check: several checks are watched.
  bool atEveryCheck = false;
};

void PrintTo(const ServerFault& fault, std::ostream* out) { *out << fault.name; }

const std::string kPassword = "hunter2-secret";

std::string https(const std::string& rest) { return testServer().httpsBase() + rest; }

// An address's path and query.
std::string pathAndQuery(const std::string& address) {
  return address.substr(address.find('/', address.find("://") + 3));
}

// Half as much again as the limit, beginning with head.
std::string pastLimit(std::size_t limit, const std::string& head) {
  return head + std::string(limit + limit / 2 - head.size(), 'A');
}

// The first bytes of an envelope whose first value goes on past every limit.
const std::string kOpenEnvelope = "{\"Payload\": \"";

constexpr std::size_t kListLimit = 1'048'576;
constexpr std::size_t kArchiveLimit = 1'048'576;  // set for the archive's cases, 200 MiB in production

// An archive's download that breaks off, or meets a server error, is tried three times more.
constexpr int kDownloadTries = 4;

std::vector<ServerFault> faults() {
  auto on = [](auto base) {
    return [base](const std::string& good, const std::string&) { return base() + pathAndQuery(good); };
  };
  auto at = [](const std::string& rest) {
    return [rest](const std::string&, const std::string&) { return https(rest); };
  };
  // The list as it should be, in plain HTTP under a name that only the test server's proxies know:
  // Wine's WinHTTP answers a proxy's 407 to a tunnel with a channel error of its own.
  auto elsewhere = [](const std::string& good, const std::string&) {
    return testServer().httpViaProxyBase() + pathAndQuery(good);
  };
  auto silent = on([] { return testServer().silentBase(); });
  auto untrusted = on([] { return testServer().untrustedBase(); });
  auto endless = [](const std::string&, const std::string& filler) { return https("/endless/" + filler); };
  auto filler = [](const std::string&, const std::string& filler) { return https("/files/" + filler); };
  const Environment listDeadline = settings({{"KLV_TEST_LIST_TIMEOUT_MS", "1000"}});
  const Environment downloadDeadline = settings({{"KLV_TEST_DOWNLOAD_TIMEOUT_MS", "1000"}});
  const Environment archiveLimit = settings({{"KLV_TEST_ARCHIVE_LIMIT", std::to_string(kArchiveLimit)}});
  const ErrorCheck timedOut = clientFailureSaying({"timed out", "timeout", "error 12002", "error 10060"});
  // Wine's TLS layer ends a handshake that its deadline cut short with a channel error.
  const ErrorCheck handshakeTimedOut =
      clientFailureSaying({"timed out", "timeout", "error 12002", "error 10060", "error 12157"});
  const ErrorCheck untrustedCertificate =
      clientFailureSaying({"certificate", "security", "error 12175", "error 12157"});
  const ErrorCheck loop = clientFailure("stopped after 10 redirects");
  const ErrorCheck cut = clientFailureSaying({"closed"});
  const ErrorCheck wrongArchive = exactly("ZIP-Pr\u00fcfsumme falsch");
  return {
      // The deadline of the whole fetch, the only one, holds in every phase: the TLS handshake
      // that never ends, the head that never comes, the body that trickles.
      {"list_connection_stalls", Fetch::list, silent, handshakeTimedOut, 0, listDeadline},
      {"list_head_stalls", Fetch::list, at("/slow-head/600000"), timedOut, 1, listDeadline},
      {"list_body_trickles", Fetch::list, at("/slow/100000/200"), timedOut, 1, listDeadline},
      {"archive_connection_stalls", Fetch::archive, silent, handshakeTimedOut, 0, downloadDeadline},
      {"archive_head_stalls", Fetch::archive, at("/slow-head/600000"), timedOut, kDownloadTries,
       downloadDeadline},
      {"archive_body_trickles", Fetch::archive, at("/slow/100000/200"), timedOut, kDownloadTries,
       downloadDeadline},

      // Bodies past the limits, with the real deadlines: a limit that did not hold would show as
      // a check that never ends.
      {"list_body_never_ends", Fetch::list, endless, unreadableList(), 1, settings({}),
       [](const std::string&) { return kOpenEnvelope; }},
      {"list_announced_past_its_limit", Fetch::list, filler, unreadableList(), 1, settings({}),
       [](const std::string&) { return pastLimit(kListLimit, kOpenEnvelope); }},
      {"archive_body_never_ends", Fetch::archive, endless, wrongArchive, 1, archiveLimit,
       [](const std::string& good) { return good; }},
      {"archive_announced_past_its_limit", Fetch::archive, filler, wrongArchive, 1, archiveLimit,
       [](const std::string& good) { return pastLimit(kArchiveLimit, good); }},

      {"list_redirects_in_a_loop", Fetch::list, at("/loop/latest.json"), loop, 11},
      {"archive_redirects_in_a_loop", Fetch::archive, at("/loop/agent.zip"), loop, 11 * kDownloadTries},

      // The list or archive as it should be, behind a self-signed certificate: refused before
      // any request is sent.
      {"list_certificate_untrusted", Fetch::list, untrusted, untrustedCertificate, 0},
      {"archive_certificate_untrusted", Fetch::archive, untrusted, untrustedCertificate, 0},

      {"list_cut_mid_body", Fetch::list, at("/cut/200000"), cut},
      {"archive_cut_mid_body", Fetch::archive, at("/cut/200000"), cut, kDownloadTries},

      // Every request answered with a server error, check after check.
      {"list_server_error_storm",
       Fetch::list,
       at("/status/503"),
       exactly("Versionsliste HTTP 503"),
       1,
       settings({}),
       {},
       true},
      {"archive_server_error_storm",
       Fetch::archive,
       at("/status/500"),
       exactly("ZIP HTTP 500"),
       kDownloadTries,
       settings({}),
       {},
       true},

      // A proxy that refuses the credentials of the proxy address the user set, and one that
      // cannot be reached: the error names the proxy, never the password.
      {"list_proxy_refuses_credentials", Fetch::list, elsewhere,
       [](const std::string& error, const std::string& address) {
         return clientFailure("the proxy http://127.0.0.1:" + std::to_string(testServer().authProxyPort) +
                              " refused the credentials (407 Proxy Authentication Required)")(error, address);
       },
       0,
       [] {
         return std::map<std::string, std::string>{
             {"HTTP_PROXY",
              "http://alice:" + kPassword + "@127.0.0.1:" + std::to_string(testServer().authProxyPort)}};
       }},
      {"list_proxy_unreachable", Fetch::list, elsewhere, clientFailureSaying({"connect", "error 12029"}), 0,
       [] {
         return std::map<std::string, std::string>{
             {"HTTP_PROXY",
              "http://alice:" + kPassword + "@127.0.0.1:" + std::to_string(unusedLoopbackPort())}};
       }},
  };
}

class ServerFaults : public testing::TestWithParam<ServerFault> {};

TEST_P(ServerFaults, TheCheckEndsWithItsErrorAndChangesNothing) {
  const ServerFault& fault = GetParam();
  UpdatingLauncher u;
  writeInstalledVersion(u.apps() / "0.9", "0.9");
  const auto before = treeOf(u.apps());

  // What the server should serve, and the faulty address in its place. The address's query,
  // which the server ignores, counts its requests apart from those of other tests.
  const std::string prefix = "server-fault-" + fault.name;
  const std::string archive = readFileText(zipFixture("package-1.0.1.zip"));
  const std::string goodArchive = publishOnTestServer(prefix + ".zip", archive);
  auto offer = [&](const std::string& zip) {
    return u.publisher.sign(
        manifestText("1.0.1", zip, sha256Hex(archive), static_cast<std::int64_t>(archive.size())));
  };
  const bool inList = fault.where == Fetch::list;
  const std::string good = inList ? offer(goodArchive) : archive;
  const std::string goodAddress = inList ? publishOnTestServer(prefix + ".json", good) : goodArchive;
  const std::string filler = fault.filler ? publishOnTestServer(prefix + "-filler", fault.filler(good)) : "";
  const std::string faulty =
      fault.address(goodAddress, filler.substr(filler.rfind('/') + 1)) + "?fault=" + fault.name;
  const std::string listURL = inList ? faulty : publishOnTestServer(prefix + "-offer.json", offer(faulty));

  ChildOptions options = u.options(listURL);
  const std::chrono::milliseconds interval = fault.atEveryCheck ? 700ms : 1h;
  options.environment["KLV_TEST_FIRST_UPDATE_DELAY_MS"] = "100";
  options.environment["KLV_TEST_UPDATE_INTERVAL_MS"] = std::to_string(interval.count());
  for (const auto& [name, value] : fault.environment()) options.environment[name] = value;
  const std::size_t checks = fault.atEveryCheck ? 3 : 1;
  auto updateErrors = [&] {
    std::vector<std::string> errors;
    for (const std::string& message : logMessages(u.log()))
      if (message.starts_with("Update: ")) errors.push_back(message.substr(8));
    return errors;
  };

  const auto started = std::chrono::steady_clock::now();
  ChildProcess launcher(options);
  ASSERT_TRUE(eventually([&] { return updateErrors().size() >= checks; }, 60s)) << readFileText(u.log());
  EXPECT_FALSE(launcher.wait(0ms).has_value()) << "the launcher keeps running";
  // The agent has written its start before the launcher ends it.
  EXPECT_TRUE(eventually([&] { return !u.box.agentStarts().empty(); }));
  u.end(launcher);
  const auto watched = std::chrono::steady_clock::now() - started;

  const std::vector<std::string> errors = updateErrors();
  for (const std::string& error : errors) EXPECT_TRUE(fault.error(error, faulty));
  EXPECT_EQ(u.box.agentStarts().size(), 1u) << "the running agent is never restarted";
  EXPECT_TRUE(linesWith(u.log(), "Neustart").empty()) << readFileText(u.log());
  EXPECT_EQ(treeOf(u.apps()), before) << "nothing is installed, and nothing is left of the attempt";
  EXPECT_EQ(readFileText(u.log()).find(kPassword), std::string::npos);

  // Each check asks as often as its fault has it, never again on its own, and no check comes
  // sooner than the schedule has it: one at the start, one after each interval.
  EXPECT_EQ(requestsFor(pathAndQuery(faulty)), fault.requestsPerCheck * static_cast<int>(errors.size()));
  if (fault.atEveryCheck)
    EXPECT_LE(errors.size(), 1 + static_cast<std::size_t>(watched / interval));
  else
    EXPECT_EQ(errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(UpdateServer, ServerFaults, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<ServerFault>& info) { return info.param.name; });

}  // namespace
