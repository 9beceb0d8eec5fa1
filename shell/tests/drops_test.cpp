/*
 * Checks how a dropped URI list becomes paths and the one event the page gets. Local file URIs are
 * decoded to paths, the rest is skipped, and the payload carries the paths with the drop's
 * position.
 */
#include "shell/drops.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/page_path.hpp"

namespace torvane::shell {
namespace {

TEST(Drops, OnlyLocalFilesBecomePaths) {
  struct Case {
    const char* uri_list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///shop/a%20b.dxf\r\nhttp://x/y\r\n", {"/shop/a b.dxf"}},
      {"# a comment\r\nfile:///one.svg\r\nfile:///two%C3%A9.plt", {"/one.svg", "/twoé.plt"}},
      {"file://otherhost/shop/a.dxf\r\nftp://x/a.dxf\r\nnot a uri\r\n", {}},
      {"", {}},
  };
  // Percent codes are decoded, so %C3%A9 becomes é; comments, other schemes and a file URI naming
  // another host give no path.
  for (const Case& c : cases) EXPECT_EQ(paths_from_uri_list(c.uri_list), c.paths) << c.uri_list;
}

TEST(Drops, ADropTellsThePageItsPathsAndPlace) {
  std::vector<std::pair<std::string, std::string>> sent;
  deliver_drop("file:///shop/a%20b.dxf\r\nhttp://x/y\r\n", 120, 48,
               [&](std::string_view event, std::string_view payload) { sent.emplace_back(event, payload); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "drag-drop");
  EXPECT_EQ(nlohmann::json::parse(sent[0].second),
            nlohmann::json::parse(R"({"paths":["/shop/a b.dxf"],"x":120,"y":48})"));
}

TEST(Drops, ADroppedFileNameThatIsNotUtf8ReachesThePageAsAToken) {
  std::string payload;
  // %FF decodes to a byte that JSON text can't hold, so the page text must lead back to it.
  deliver_drop("file:///shop/%FFplate.dxf\r\n", 1, 2, [&](std::string_view, std::string_view p) { payload = p; });
  nlohmann::json value = nlohmann::json::parse(payload);
  ASSERT_EQ(value["paths"].size(), 1u);
  EXPECT_EQ(base::path_from_page_text(value["paths"][0].get<std::string>()).value().native(), "/shop/\xFFplate.dxf");
}

}  // namespace
}  // namespace torvane::shell
