#include "platform/http/http_request.h"

#include <gtest/gtest.h>

TEST(HttpRequest, ARedirectIsFollowedUpToTheTenthAndNeverOutOfHttps) {
  struct Case {
    int redirectsSoFar;
    const char* from;
    const char* to;
    const char* refusal;  // "" when it may be followed
  } cases[] = {
      {0, "https://a.test/x", "https://b.test/y", ""},
      {9, "https://a.test/x", "https://b.test/y", ""},
      {10, "https://a.test/x", "https://b.test/y", "stopped after 10 redirects"},
      {0, "http://a.test/x", "https://b.test/y", ""},
      {0, "http://a.test/x", "http://b.test/y", ""},
      {0, "https://a.test/x", "http://b.test/y", "redirect from https to http refused (http://b.test/y)"},
      {10, "https://a.test/x", "http://b.test/y", "stopped after 10 redirects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.redirectsSoFar) + " " + c.from + " -> " + c.to);
    Result<void> allowed = mayFollowRedirect(c.redirectsSoFar, c.from, c.to);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(allowed);
    } else {
      ASSERT_FALSE(allowed);
      EXPECT_NE(allowed.error().text.find(c.refusal), std::string::npos) << allowed.error().text;
    }
  }
}

TEST(HttpRequest, OnlyTheStatusesThatNameALocationAreRedirects) {
  for (long status : {301L, 302L, 303L, 307L, 308L}) EXPECT_TRUE(isRedirectStatus(status)) << status;
  for (long status : {200L, 206L, 300L, 304L, 305L, 306L, 404L, 0L})
    EXPECT_FALSE(isRedirectStatus(status)) << status;
}
