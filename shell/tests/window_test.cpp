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

TEST(Window, OpensWithinTheScreensWorkArea) {
  struct Case {
    int work_width, work_height, width, height;
  };
  for (const Case& c : {Case{1920, 1040, 1440, 900}, Case{1366, 740, 1366, 740}, Case{1280, 1024, 1280, 900},
                        Case{1024, 600, 1100, 700}, Case{0, 0, 1440, 900}}) {
    const WindowSize size = first_window_size(c.work_width, c.work_height);
    EXPECT_EQ(size.width, c.width) << c.work_width << "x" << c.work_height;
    EXPECT_EQ(size.height, c.height) << c.work_width << "x" << c.work_height;
  }
}

}  // namespace
}  // namespace torvane::shell
