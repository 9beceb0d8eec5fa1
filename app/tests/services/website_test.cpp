/*
 * Checks the opening of web pages by running real child processes. A script named xdg-open is put
 * in a temporary folder, PATH is narrowed to that folder, and the result that comes back is
 * compared with how the script ended. The script also records its arguments, which shows what the
 * launcher was given. The remaining tests run /bin/echo directly and compare the page addresses
 * with their fixed paths.
 */
#include "app/services/website.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/services/child_process.hpp"
#include "app/tests/log_fixture.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using base::testing::TempFolder;

// PATH holds only the given folder while it lives.
class PathOnly {
 public:
  explicit PathOnly(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~PathOnly() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// An xdg-open that writes its arguments, one a line, and ends as told.
void write_launcher(const std::filesystem::path& dir, std::string_view end) {
  const auto file = dir / "xdg-open";
  // The interpreter is named by its full path and printf is built into the usual shells, so the
  // script still runs while PATH holds nothing but this folder.
  std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << (dir / "seen").string()
                      << "\"; done\n"
                      << end << "\n";
  // The stream above is a temporary, so the file is closed by now; without the execute bit it
  // could not be started.
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

TEST(OpenWebsite, ALauncherThatFailsGivesTheAddressToTypeAndSawOnlyTheAddress) {
  TempFolder dir;
  write_launcher(dir.path(), "exit 1");
  const std::string address = std::string(website_base()) + "/terms/";
  expected<void, AppError> opened;
  {
    PathOnly path(dir.path());
    opened = open_website(forms::WebPage::terms);
  }
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            (AppError{"Torvane couldn't open your browser (the browser launcher ended with exit code: 1). Go to " +
                          address + " instead.",
                      ErrorKind::Io}));
  // Each argument gets its own line, so a second argument would show up here as an extra line.
  EXPECT_EQ(testing::file_text(dir.path() / "seen"), address + "\n");
}

TEST(OpenWebAddress, EndsOfTheLauncher) {
  struct Case {
    std::string launcher;  // empty: none on PATH
    std::string reason;    // empty: success
  };
  // With kill -9 $$ the script's shell kills itself, so the end is a signal and not an exit code.
  // The last row writes no launcher, and the reason is then the system's text for a missing file.
  const Case cases[] = {
      {"exit 0", ""},
      {"kill -9 $$", "the browser launcher ended with signal: 9"},
      {"exit 200", "the browser launcher ended with exit code: 200"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    if (!c.launcher.empty()) write_launcher(dir.path(), c.launcher);
    expected<void, AppError> opened;
    {
      PathOnly path(dir.path());
      opened = open_web_address("https://example.com/a/");
    }
    if (c.reason.empty()) {
      EXPECT_TRUE(opened) << c.launcher;
    } else {
      ASSERT_FALSE(opened) << c.launcher;
      EXPECT_EQ(opened.error().message,
                "Torvane couldn't open your browser (" + c.reason + "). Go to https://example.com/a/ instead.");
    }
  }
}

TEST(ChildProcess, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  TempFolder dir;
  // A shell would run the second argument and create the file "ran"; passed on as plain text it
  // creates nothing.
  const std::vector<std::string> args{"a b", "$(touch " + (dir.path() / "ran").string() + ")", "'q'"};
  auto end = run_child("/bin/echo", args);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, ChildEnd{});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

TEST(OpenWebsite, EveryPageHasItsFixedPathUnderTheHttpsBase) {
  EXPECT_TRUE(website_base().starts_with("https://"));
  // The page paths begin with a slash, so one at the end of the base would be doubled.
  EXPECT_FALSE(website_base().ends_with("/"));
  using forms::WebPage;
  const std::pair<WebPage, std::string> pages[] = {{WebPage::account, "/account/"},
                                                   {WebPage::reset, "/account/reset/"},
                                                   {WebPage::terms, "/terms/"},
                                                   {WebPage::privacy, "/privacy/"},
                                                   {WebPage::download, "/account/download/"}};
  for (const auto& [page, path] : pages) EXPECT_EQ(web_page_address(page), std::string(website_base()) + path);
}

}  // namespace
}  // namespace torvane::app
