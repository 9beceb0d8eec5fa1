/*
 * Checks how the page's dialog requests are read and how answers go back as JSON text. Request
 * bodies are parsed into typed values, malformed ones refused, and extension patterns are tried
 * with fnmatch itself. Answers are compared as exact text, except for file names that are not
 * UTF-8: those go to page text and back, since the text must lead to the same bytes.
 */
#include "shell/dialogs.hpp"

#include <fnmatch.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/page_path.hpp"

namespace torvane::shell {
namespace {

TEST(Dialogs, ReadsTheOpenRequest) {
  auto r = read_open_request(
      R"x({"title":"Add Parts","filters":[{"name":"Drawings (DXF, SVG, HPGL)","extensions":["dxf",".svg"]}],)x"
      R"x("default_path":null,"multiple":true})x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Add Parts");
  ASSERT_EQ(r->filters.size(), 1u);
  EXPECT_EQ(r->filters[0].name, "Drawings (DXF, SVG, HPGL)");
  // The leading dot of ".svg" is dropped, so both spellings give the same form.
  EXPECT_EQ(r->filters[0].extensions, (std::vector<std::string>{"dxf", "svg"}));
  EXPECT_TRUE(r->multiple);
  EXPECT_FALSE(r->folder);
  EXPECT_EQ(r->default_path, "");
}

TEST(Dialogs, RefusesMalformedRequests) {
  // Each body breaks one rule: no object, a title that isn't text, filters that aren't a list, a
  // filter without extensions, a multiple that isn't true or false, and no JSON.
  for (const char* body : {"[]", "{\"title\":3}", "{\"filters\":{}}", "{\"filters\":[{\"name\":\"x\"}]}",
                           "{\"multiple\":\"yes\"}", "not json"})
    EXPECT_FALSE(read_open_request(body)) << body;
  EXPECT_FALSE(read_message_request(R"({"message":"m","kind":"question"})"));
  EXPECT_FALSE(read_message_request(R"({"message":"m","buttons":"abort"})"));
  auto message = read_message_request(R"({"title":"t","message":"m","kind":"error","buttons":"ok_cancel"})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, MessageKind::error);
  EXPECT_EQ(message->buttons, MessageButtons::ok_cancel);
}

TEST(Dialogs, ExtensionPatternsIgnoreLetterCase) {
  const std::string dxf = extension_pattern("dxf");
  EXPECT_EQ(dxf, "*.[dD][xX][fF]");
  // With flags 0 fnmatch minds letter case, so the pattern's brackets alone must accept both.
  for (const char* name : {"part.dxf", "PART.DXF", "Part.Dxf"}) EXPECT_EQ(fnmatch(dxf.c_str(), name, 0), 0) << name;
  for (const char* name : {"part.dxf.bak", "partdxf"}) EXPECT_NE(fnmatch(dxf.c_str(), name, 0), 0) << name;
  EXPECT_EQ(fnmatch(extension_pattern("tap").c_str(), "x.TAP", 0), 0);
}

TEST(Dialogs, AnswersInThePagesForm) {
  OpenDialogRequest one, several;
  several.multiple = true;
  // Nothing chosen must keep the form the request asked for: null for one file, an empty list for
  // several.
  EXPECT_EQ(open_answer(one, {}), "null");
  EXPECT_EQ(open_answer(several, {}), "[]");
  EXPECT_EQ(open_answer(one, {"/a/b c.dxf"}), "\"/a/b c.dxf\"");
  EXPECT_EQ(open_answer(several, {"/a", "/b"}), "[\"/a\",\"/b\"]");
  EXPECT_EQ(save_answer(""), "null");
  EXPECT_EQ(save_answer("/jobs/x"), "\"/jobs/x\"");  // no extension added
  EXPECT_EQ(message_dismissed_answer(MessageButtons::ok), "\"ok\"");
  EXPECT_EQ(message_dismissed_answer(MessageButtons::ok_cancel), "\"cancel\"");
  EXPECT_EQ(message_dismissed_answer(MessageButtons::yes_no), "\"no\"");
}

// A Linux file name is any bytes: the answer must still be JSON text, and the
// page's text must lead back to the very file.
TEST(Dialogs, FileNamesThatAreNotUtf8AnswerWithATokenForTheTruePath) {
  // 0xFF occurs in no UTF-8 text; the escape ends at the p, which is no hex digit.
  const std::string raw = "/shop/\xFFplate.dxf";
  OpenDialogRequest one, several;
  several.multiple = true;
  for (const std::string& answer : {open_answer(one, {raw}), open_answer(several, {"/a.dxf", raw}), save_answer(raw)}) {
    nlohmann::json value = nlohmann::json::parse(answer);
    // In the list answer the raw path comes second, so back() picks it.
    const std::string text = value.is_array() ? value.back().get<std::string>() : value.get<std::string>();
    EXPECT_NE(text.find("\xEF\xBF\xBDplate.dxf"), std::string::npos) << text;
    EXPECT_EQ(base::path_from_page_text(text).value().native(), raw);
  }
  // The page's text as the next dialog's place to start is the true path.
  const std::string shown = nlohmann::json::parse(save_answer(raw)).get<std::string>();
  auto request = read_save_request(nlohmann::json{{"default_path", shown}}.dump());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->default_path, raw);
}

}  // namespace
}  // namespace torvane::shell
