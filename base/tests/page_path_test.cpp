#include "base/page_path.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/record.hpp"

namespace torvane::base {
namespace {

TEST(PagePath, UnicodePathsAreThemselves) {
  for (const char* path : {"/shop/a b.dxf", "/shop/twoé.plt", "part.svg", ""}) {
    EXPECT_EQ(page_text_for_path(path), path);
    EXPECT_EQ(path_from_page_text(path).value(), std::filesystem::path(path));
  }
}

TEST(PagePath, BytesThatAreNotUtf8ComeBackExactly) {
  const std::string raw = "/shop/\xFF" "bracket\xC3.dxf";
  const std::string other = "/shop/\xFE" "bracket\xC3.dxf";  // the same text once replaced
  const std::string text = page_text_for_path(raw);
  EXPECT_TRUE(nlohmann::json::accept(nlohmann::json(text).dump()));
  EXPECT_NE(text.find("/shop/\xEF\xBF\xBD" "bracket\xEF\xBF\xBD.dxf"), std::string::npos) << text;
  EXPECT_EQ(page_text_for_path(raw), text);  // one token per path
  EXPECT_NE(page_text_for_path(other), text);
  EXPECT_EQ(path_from_page_text(text).value().native(), raw);
  EXPECT_EQ(path_from_page_text(page_text_for_path(other)).value().native(), other);
  // The page may append a save name's extension.
  EXPECT_EQ(path_from_page_text(text + ".tap").value().native(), raw + ".tap");
}

TEST(PagePath, TokensThePageChangedOrNeverHadAreRefused) {
  const std::string text = page_text_for_path("/a/\xFF.dxf");
  const std::string changed = text.substr(0, text.size() - 5) + "x.dxf";
  for (const std::string& bad : {changed, std::string("torvane-path:99999:/a/b"), std::string("torvane-path:x:/a"),
                                 std::string("torvane-path:")}) {
    auto path = path_from_page_text(bad);
    ASSERT_FALSE(path) << bad;
    EXPECT_NE(path.error().find("Choose the file again"), std::string::npos);
  }
  // A real name that happens to look like a token is tokenized too, so it
  // still comes back as itself.
  const std::string odd = "torvane-path:0:/x";
  EXPECT_EQ(path_from_page_text(page_text_for_path(odd)).value().native(), odd);
}

// A path argument of any command reads the page's token back as the true
// bytes, so a file picked in a dialog opens whatever its name holds.
TEST(PagePath, PathArgumentsReadTheTokens) {
  const std::filesystem::path raw("/jobs/\xFF.torvane");
  const std::string text = nlohmann::json(page_text_for_path(raw)).dump();
  auto back = json::read_text<std::filesystem::path>(text);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(*back, raw);
  auto refused = json::read_text<std::filesystem::path>("\"torvane-path:99999:/x\"");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("Choose the file again"), std::string::npos);
}

}  // namespace
}  // namespace torvane::base
