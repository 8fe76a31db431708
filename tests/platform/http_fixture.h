#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/scoped_env.h"

// What one GET gave: its status or error, and the body the sink received.
struct Fetched {
  Result<int> status;
  std::string body;
};

Fetched fetch(const std::string& url, std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Holds when the GET failed with `Get "<url>": <cause>`.
::testing::AssertionResult failedFor(const Fetched& f, const std::string& url);

// A file of its own in the test server's served folder, with a name that no other request
// carries, so that the proxy's record tells its requests apart; gives the name.
std::string servedFile(const std::string& content);

// Each test starts with no proxy variables set; the process gets its own back afterwards.
class HttpClient : public ::testing::Test {
 protected:
  HttpClient();

 private:
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};
