#include "platform/http/url_reference.h"

#include <gtest/gtest.h>

TEST(UrlReference, OnlyARedirectFromHttpsToHttpLeavesHttps) {
  struct Case {
    const char* from;
    const char* to;
    bool leaves;
  } cases[] = {
      {"https://a.test/x", "http://b.test/y", true},
      {"HTTPS://a.test/x", "Http://a.test/x", true},
      {"https://a.test/x", "https://b.test/y", false},
      {"http://a.test/x", "https://b.test/y", false},
      {"http://a.test/x", "http://b.test/y", false},
      {"https://a.test/x", "httpx://b.test/y", false},
      {"https://a.test/x", "http:", true},
  };
  for (const Case& c : cases) EXPECT_EQ(leavesHttps(c.from, c.to), c.leaves) << c.from << " -> " << c.to;
}

TEST(UrlReference, ResolvesAgainstTheAddressItCameFrom) {
  struct ResolveCase {
    const char* base;
    const char* reference;
    const char* address;
  } cases[] = {
      {"https://a.test/x/y", "https://b.test:8443/z", "https://b.test:8443/z"},
      {"https://a.test/x/y", "HTTP://b.test/z", "HTTP://b.test/z"},
      {"https://a.test/x/y", "//b.test/z?q", "https://b.test/z?q"},
      {"https://a.test:8443/x/y?old", "/redirect/9", "https://a.test:8443/redirect/9"},
      {"http://a.test/x/y", "z", "http://a.test/x/z"},
      {"http://a.test/x/y/", "z/w?q=1", "http://a.test/x/y/z/w?q=1"},
      {"http://a.test", "z", "http://a.test/z"},
      {"http://a.test?q", "z", "http://a.test/z"},
      {"http://a.test/x/y/z", "../w", "http://a.test/x/w"},
      {"http://a.test/x/y/z", "../../../../w", "http://a.test/w"},
      {"http://a.test/x/y/z", "./", "http://a.test/x/y/"},
      {"http://a.test/x/y/z", "..", "http://a.test/x/"},
      {"http://a.test/x/./y/../z", "/a/./b/../c", "http://a.test/a/c"},
      {"http://a.test/x/y?old", "?new", "http://a.test/x/y?new"},
      {"http://a.test/x/y?old#f", "", "http://a.test/x/y?old"},
      {"http://a.test/x/y", "z#part", "http://a.test/x/z"},
      {"http://a.test/x/y", "z:1/w", "z:1/w"},
      {"http://a.test/x/y", "1z:w", "http://a.test/x/1z:w"},
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(resolveReference(c.base, c.reference), c.address) << c.base << " + " << c.reference;
}
