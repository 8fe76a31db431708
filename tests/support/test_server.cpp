/*
 * Loads the ports, credentials and paths of the running test server from its info file and hands
 * them to the tests as one shared object. The first call of testServer() parses the file, and
 * later calls return the same facts without reading it again.
 */
#include "support/test_server.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "platform/http/proxy_address.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

TestServerFacts readFacts() {
  const char* folder = std::getenv("KLV_TEST_SERVER");
  if (folder == nullptr)
    throw std::runtime_error("KLV_TEST_SERVER is not set: the test needs the test server");
  std::map<std::string, std::string> values;
  for (const std::string& line : fileLines(buildPath(std::string(folder) + "/info.txt"))) {
    std::size_t eq = line.find('=');
    // The first "=" splits the line, so a value may itself contain that character; lines without
    // one are skipped.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (values.empty())
    throw std::runtime_error("the test server's info file is missing in " + std::string(folder));
  TestServerFacts f;
  // at() throws std::out_of_range when a key is absent, so an incomplete file stops the test here
  // instead of leaving a port at 0.
  f.httpsPort = std::stoi(values.at("https_port"));
  f.httpPort = std::stoi(values.at("http_port"));
  f.untrustedPort = std::stoi(values.at("untrusted_port"));
  f.silentPort = std::stoi(values.at("silent_port"));
  f.proxyPort = std::stoi(values.at("proxy_port"));
  f.authProxyPort = std::stoi(values.at("auth_proxy_port"));
  f.proxyUser = values.at("proxy_user");
  f.proxyPassword = values.at("proxy_password");
  f.caFile = buildPath(values.at("ca_file"));
  f.caDir = buildPath(values.at("ca_dir"));
  f.root = buildPath(values.at("root"));
  f.proxyRecordFile = buildPath(values.at("proxy_record"));
  return f;
}

}  // namespace

std::string TestServerFacts::authProxy(const std::string& user, const std::string& password) const {
  // Encoding keeps a ":" or "@" inside the credentials from being read as the separators of the
  // address.
  return "http://" + percentEncoded(user) + ":" + percentEncoded(password) +
         "@127.0.0.1:" + std::to_string(authProxyPort);
}

std::vector<std::string> TestServerFacts::proxyRecord() const { return fileLines(proxyRecordFile); }

const TestServerFacts& testServer() {
  // If readFacts throws, the static stays uninitialised and the next call tries again.
  static const TestServerFacts facts = readFacts();
  return facts;
}
