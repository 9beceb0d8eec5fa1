/*
 * Checks how scpost text is split into tokens and how handlers are picked out of them. Token kinds
 * and handler bodies are turned into plain strings first, so a failed comparison prints readable
 * words. Larger token cases come from a JSON table, while edge cases such as invalid bytes,
 * bracket levels and unclosed handlers are written out as literals.
 */
#include "setup/scpost_tokens.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "setup/tests/test_data.hpp"

namespace torvane::setup {
namespace {

// Symbol leaves the switch and shares the final return. Without a default label, a compiler can
// warn when a new kind is added here.
const char* token_kind_name(ScpostTokenKind k) {
  switch (k) {
    case ScpostTokenKind::Name:
      return "Name";
    case ScpostTokenKind::String:
      return "String";
    case ScpostTokenKind::Number:
      return "Number";
    case ScpostTokenKind::Symbol:
      break;
  }
  return "Symbol";
}

std::vector<std::pair<std::string, std::string>> kinds_and_texts(const std::vector<ScpostToken>& tokens) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& t : tokens) out.emplace_back(token_kind_name(t.kind), t.text);
  return out;
}

TEST(ScpostTokens, Cases) {
  for (const auto& c : testing::load_json_cases("scpost_tokens.json")) {
    const std::string text = c["text"].get<std::string>();
    std::vector<std::pair<std::string, std::string>> want;
    // Each expected token is a [kind, text] pair, and the kind must be spelled as token_kind_name
    // spells it.
    for (const auto& t : c["tokens"]) want.emplace_back(t[0].get<std::string>(), t[1].get<std::string>());
    EXPECT_EQ(kinds_and_texts(tokenize_scpost(text)), want) << text;
  }
}

TEST(ScpostTokens, InvalidBytesReadAsReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  const auto tokens = tokenize_scpost("a\xFF" "b");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1].text, "\xEF\xBF\xBD");
  EXPECT_EQ(tokens[1].kind, ScpostTokenKind::Symbol);
}

TEST(ScpostTokens, LongBracketCloserNeedsItsLevel) {
  const std::u32string chars = U"a]]b]=]c]==]d";
  // The level 2 closer ]==] starts at index 8, so reading goes on at 12; level 0 stops at the ]]
  // at index 1. With no closer of its level, the text runs to the end.
  const auto two = read_long_bracket(chars, 0, 2);
  EXPECT_EQ(two.text, "a]]b]=]c");
  EXPECT_EQ(two.next, 12u);
  const auto zero = read_long_bracket(chars, 0, 0);
  EXPECT_EQ(zero.text, "a");
  EXPECT_EQ(zero.next, 3u);
  const auto none = read_long_bracket(chars, 0, 3);
  EXPECT_EQ(none.text, "a]]b]=]c]==]d");
  EXPECT_EQ(none.next, chars.size());
}

std::vector<std::string> handler_names(std::string_view text) {
  std::vector<std::string> names;
  for (const auto& h : find_scpost_handlers(tokenize_scpost(text))) names.push_back(h.name);
  return names;
}

std::string body_text(const ScpostHandler& h) {
  std::string s;
  for (const auto& t : h.body) s += (s.empty() ? "" : " ") + t.text;
  return s;
}

TEST(ScpostTokens, Handlers) {
  const auto hs = find_scpost_handlers(tokenize_scpost(
      "function OnInit()\n  if a then b() end\n  repeat c() until d\nend\n"
      "local function OnMove(x, y) e() end\n"
      "helper = function() f() end\n"
      "function OnMove() g = function() end end\n"));
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[0].name, "OnInit");
  EXPECT_EQ(body_text(hs[0]), "if a then b ( ) end repeat c ( ) until d");
  EXPECT_EQ(hs[1].name, "OnMove");
  EXPECT_EQ(body_text(hs[1]), "e ( )");
  EXPECT_EQ(hs[2].name, "OnMove");
  EXPECT_EQ(body_text(hs[2]), "g = function ( ) end");

  // The only end closes the if, so OnFinish stays open and takes in OnAbout as a nested function.
  EXPECT_EQ(handler_names("function OnFinish() if x then y() end\nfunction OnAbout() end"),
            std::vector<std::string>{"OnFinish"});
  const auto open = find_scpost_handlers(tokenize_scpost("function OnRapid() a b"));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(body_text(open[0]), "a b");
  EXPECT_TRUE(handler_names("").empty());
  EXPECT_TRUE(handler_names("x = 1 post.Text(\"G0\")").empty());
  EXPECT_TRUE(handler_names("function").empty());
  // No parameter list closes: the body is empty.
  const auto no_params = find_scpost_handlers(tokenize_scpost("function OnX( a b"));
  ASSERT_EQ(no_params.size(), 1u);
  EXPECT_TRUE(no_params[0].body.empty());
}

}  // namespace
}  // namespace torvane::setup
