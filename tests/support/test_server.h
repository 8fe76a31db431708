#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The facts of the test server that the test_server fixture runs (tests/test_server), read from
// the info file in the folder that KLV_TEST_SERVER names. Its routes are described there.
struct TestServerFacts {
  int httpsPort = 0;             // certificate of the test CA for localhost, update.test and 127.0.0.1
  int httpPort = 0;              // plain HTTP
  int untrustedPort = 0;         // a self-signed certificate for the same names
  int silentPort = 0;            // accepts connections and never answers
  int proxyPort = 0;             // plain HTTP proxy; reaches the others under the name update.test
  int authProxyPort = 0;         // the same, for requests with the Basic credentials below only
  std::filesystem::path caFile;  // the test CA
  std::filesystem::path caDir;   // the test CA as a hashed certificate folder
  std::filesystem::path root;    // the folder that /files/ serves
  std::filesystem::path proxyRecordFile;
  // The auth proxy's credentials, with blanks, ":", "@" and "%" in them.
  std::string proxyUser;
  std::string proxyPassword;

  std::string httpsBase() const { return "https://localhost:" + std::to_string(httpsPort); }
  std::string httpBase() const { return "http://127.0.0.1:" + std::to_string(httpPort); }
  std::string untrustedBase() const { return "https://localhost:" + std::to_string(untrustedPort); }
  std::string silentBase() const { return "https://localhost:" + std::to_string(silentPort); }
  std::string proxy() const { return "http://127.0.0.1:" + std::to_string(proxyPort); }
  // The auth proxy with the given credentials in its address, percent-encoded.
  std::string authProxy(const std::string& user, const std::string& password) const;
  // The same listeners under a name that only the proxy knows.
  std::string httpsViaProxyBase() const { return "https://update.test:" + std::to_string(httpsPort); }
  std::string httpViaProxyBase() const { return "http://update.test:" + std::to_string(httpPort); }

  // What the proxies were asked so far, a line each: "GET <address>" or "CONNECT <host>:<port>",
  // " with credentials" after it when it carried some; the auth proxy's lines begin with
  // "auth-proxy ", and "auth-proxy refused " where it answered 407.
  std::vector<std::string> proxyRecord() const;
};

// The running test server's facts; throws when the test runs without the fixture.
const TestServerFacts& testServer();
