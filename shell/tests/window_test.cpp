// The window's rules that need no display; the window itself is tested under
// Xvfb in tests/window/.
#include "shell/window.hpp"

#include <gtest/gtest.h>

namespace torvane::shell {
namespace {

TEST(Window, ShowsOnlyThePagesOwnOrigin) {
  const std::string origin = "http://127.0.0.1:41234";
  for (const char* uri : {"http://127.0.0.1:41234", "http://127.0.0.1:41234/", "http://127.0.0.1:41234/?launch=ab",
                          "http://127.0.0.1:41234#x"})
    EXPECT_TRUE(is_page_address(uri, origin)) << uri;
  for (const char* uri : {"http://127.0.0.1:412345/", "http://127.0.0.1:41234@evil.example/", "http://127.0.0.1:4123/",
                          "https://127.0.0.1:41234/", "http://localhost:41234/", "file:///etc/passwd",
                          "about:blank", ""})
    EXPECT_FALSE(is_page_address(uri, origin)) << uri;
  EXPECT_FALSE(is_page_address("http://127.0.0.1:41234/", ""));
}

}  // namespace
}  // namespace torvane::shell
