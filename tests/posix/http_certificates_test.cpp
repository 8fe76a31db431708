// Which certificates the client trusts on this system: the system's store, or the file and
// folder that SSL_CERT_FILE and SSL_CERT_DIR name.
#include <gtest/gtest.h>

#include "platform/http_fixture.h"
#include "support/test_server.h"

// Fetches one address under each setting. The system's store does not hold the test CA, so
// acceptance shows that the named file or folder was used, and the case with the system's own
// bundle shows that naming a file is not enough.
TEST_F(HttpClient, SslCertFileAndDirReplaceTheSystemStore) {
  const TestServerFacts& server = testServer();
  struct TrustCase {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> dir;
    bool accepted;
  } cases[] = {
      {"system store only", std::nullopt, std::nullopt, false},
      {"empty file variable", "", std::nullopt, false},
      {"file with the test CA", server.caFile.string(), std::nullopt, true},
      {"folder with the test CA", std::nullopt, server.caDir.string(), true},
      {"file without the test CA", "/etc/ssl/certs/ca-certificates.crt", std::nullopt, false},
  };
  std::string url = server.httpsBase() + "/status/200";
  for (const TrustCase& c : cases) {
    ScopedEnv file("SSL_CERT_FILE", c.file);
    ScopedEnv dir("SSL_CERT_DIR", c.dir);
    Fetched f = fetch(url);
    if (c.accepted) {
      // A failed fetch counts as status 0, so it fails this comparison and prints its error text.
      EXPECT_EQ(f.status.value_or(0), 200) << c.name << ": " << (f.status ? "" : f.status.error().text);
    } else {
      EXPECT_TRUE(failedFor(f, url)) << c.name;
    }
  }
}
