/*
 * Pins down the strings the page's access rules rest on: launch token, content security policy,
 * launch address and cookie. The expected values are exact because a browser or a later request
 * has to match them to the letter.
 */
#include "shell/page_policy.hpp"

#include <gtest/gtest.h>

namespace torvane::shell {
namespace {

TEST(PagePolicy, TokenIs64HexDigitsAndNewEachLaunch) {
  auto a = make_launch_token();
  auto b = make_launch_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(PagePolicy, ContentSecurityPolicyNamesOnlyTheConfiguredServiceProject) {
  EXPECT_EQ(content_security_policy(""),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; worker-src 'self' blob:; "
            "connect-src 'self'");
  // The trailing slash is dropped, and the one https origin also yields its wss twin.
  std::string csp = content_security_policy("https://abcd.service.example/");
  EXPECT_TRUE(csp.ends_with("connect-src 'self' https://abcd.service.example wss://abcd.service.example")) << csp;
  EXPECT_EQ(csp.find('*'), std::string::npos);
  // Only an https origin is taken; anything else leaves the page's own origin.
  EXPECT_TRUE(content_security_policy("http://abcd.service.example").ends_with("connect-src 'self'"));
}

TEST(PagePolicy, LaunchAddressAndCookie) {
  PagePolicy p{4321, "00ff"};
  EXPECT_EQ(p.launch_address(), "http://127.0.0.1:4321/?launch=00ff");
  // Browsers share cookies between ports of a host, so the port in the name keeps launches apart.
  EXPECT_EQ(p.launch_cookie(), "torvane-4321=00ff; SameSite=Strict; Path=/");
  EXPECT_EQ(p.host(), "127.0.0.1:4321");
  EXPECT_EQ(p.origin(), "http://127.0.0.1:4321");
}

TEST(PagePolicy, TokenFromCookieHeader) {
  PagePolicy p{4321, "00ff"};
  // `nullopt` means no cookie has exactly this name; a name that merely ends in it doesn't count.
  struct Case {
    const char* header;
    std::optional<std::string_view> token;
  } cases[] = {
      {"torvane-4321=00ff", "00ff"},
      {"a=1; torvane-4321=00ff; b=2", "00ff"},
      {"a=1;torvane-4321=abc", "abc"},
      {"torvane-1234=00ff", std::nullopt},  // another launch's cookie
      {"xtorvane-4321=00ff", std::nullopt},
      {"", std::nullopt},
  };
  // Extraction doesn't judge the value: "abc" comes back although the token is "00ff"; is_token()
  // does the comparing.
  for (const auto& c : cases) EXPECT_EQ(p.token_in_cookie(c.header), c.token) << c.header;
  EXPECT_TRUE(p.is_token("00ff"));
  EXPECT_FALSE(p.is_token("00fe"));
  EXPECT_FALSE(p.is_token("00ff0"));
  // An empty token matches nothing, not even an empty candidate.
  EXPECT_FALSE((PagePolicy{4321, ""}.is_token("")));
}

}  // namespace
}  // namespace torvane::shell
