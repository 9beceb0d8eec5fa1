/*
 * Checks how the body of a SheetCAM post handler is turned into text without running it as a
 * script. A body is tokenized, evaluated once for metric or inch output, and leaves text, problems
 * and the number calls it met; handler_lines then cuts the text into usable lines and notes. Most
 * bodies and their results come from a JSON file, while the tests here cover number masks, line
 * trimming and very large input.
 */
#include "setup/scpost_eval.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "setup/tests/test_data.hpp"

namespace torvane::setup {
namespace {

// Starts from an empty output each time, so text and problems from one run can't leak into the
// next. The metric flag decides how a test such as "scale == metric" comes out.
HandlerOutput evaluate(std::string_view body, bool metric) {
  HandlerOutput out;
  const auto tokens = tokenize_scpost(body);
  eval_scpost_handler(tokens, metric, out);
  return out;
}

TEST(ScpostEval, HandlerBodies) {
  for (const auto& c : testing::load_json_cases("scpost_eval.json")) {
    const std::string body = c["body"].get<std::string>();
    for (const bool metric : {true, false}) {
      const std::string where = body + (metric ? " (mm)" : " (in)");
      // A case gives inch_text or inch_problems only where inches differ; otherwise both runs
      // expect the same values.
      const char* text_key = !metric && c.contains("inch_text") ? "inch_text" : "text";
      const char* problems_key = !metric && c.contains("inch_problems") ? "inch_problems" : "problems";
      const HandlerOutput out = evaluate(body, metric);
      EXPECT_EQ(out.text, c[text_key].get<std::string>()) << where;
      EXPECT_EQ(out.problems, c.value(problems_key, std::vector<std::string>{})) << where;
      if (c.contains("numbers")) {
        // Must stop the test on a different count, because the loop below uses the same index in
        // both lists.
        ASSERT_EQ(out.numbers.size(), c["numbers"].size()) << where;
        for (std::size_t i = 0; i < out.numbers.size(); ++i) {
          // Each expected entry is a pair: whether the call is modal, then its decimals, with null
          // for a call that gives none.
          EXPECT_EQ(out.numbers[i].modal, c["numbers"][i][0].get<bool>()) << where;
          const auto d = number_call_decimals(out.numbers[i]);
          if (c["numbers"][i][1].is_null()) {
            EXPECT_FALSE(d.has_value()) << where;
          } else {
            EXPECT_EQ(d, c["numbers"][i][1].get<unsigned>()) << where;
          }
        }
      }
      if (c.contains("lines")) {
        std::vector<std::string> notes;
        // "OnX" stands in for the handler's name, which handler_lines puts into its notes.
        EXPECT_EQ(handler_lines(out.text, "OnX", notes), c["lines"].get<std::vector<std::string>>()) << where;
        EXPECT_EQ(notes, c.value("notes", std::vector<std::string>{})) << where;
      }
    }
  }
}

TEST(ScpostEval, NumberCallKeepsItsArguments) {
  const HandlerOutput out = evaluate("post.ModalNumber(\" X\", endX * scale, \"0.0000\")", true);
  ASSERT_EQ(out.numbers.size(), 1u);
  std::vector<std::string> texts;
  for (const auto& t : out.numbers[0].args) texts.push_back(t.text);
  // Arguments stay a flat list of tokens: commas and operators are kept as entries, and strings
  // lose their quotes but not their inner spaces, as in " X".
  EXPECT_EQ(texts, (std::vector<std::string>{" X", ",", "endX", "*", "scale", ",", "0.0000"}));
}

TEST(ScpostEval, MaskDecimals) {
  EXPECT_EQ(mask_decimals("0.0000"), 4u);
  EXPECT_EQ(mask_decimals("0.0##"), 3u);
  EXPECT_EQ(mask_decimals("0.###"), 3u);
  EXPECT_EQ(mask_decimals("0."), 0u);
  // Counting stops at the first character after the point that isn't 0 or #, so the zero after the
  // x is left out and the result is 2.
  EXPECT_EQ(mask_decimals("+0.00x0"), 2u);
  // No decimal point means no answer, unlike "0." above, which means zero decimals.
  EXPECT_FALSE(mask_decimals("0").has_value());
  // 255 digits is the longest mask accepted; one more gives no value rather than a wrapped count.
  EXPECT_EQ(mask_decimals("0." + std::string(255, '0')), 255u);
  EXPECT_FALSE(mask_decimals("0." + std::string(256, '0')).has_value());
}

TEST(ScpostEval, CoordinateDecimalsComeFromTheLastMask) {
  auto call = [](std::string_view args) {
    NumberCall c;
    c.args = tokenize_scpost(args);
    return c;
  };
  // The last string that is a mask wins: "0.00" gives 2 here, and in the next line "none" isn't a
  // mask, so "0.000" before it gives 3. A Z call gives nothing even with a mask.
  EXPECT_EQ(number_call_decimals(call("\" X\", endX * scale, \"0.000\", \"0.00\"")), 2u);
  EXPECT_EQ(number_call_decimals(call("\" Y\", endY, \"0.000\", \"none\"")), 3u);
  EXPECT_FALSE(number_call_decimals(call("\" Z\", endZ * scale, \"0.000\"")).has_value());
  EXPECT_FALSE(number_call_decimals(call("\" X\", endX")).has_value());
}

TEST(ScpostEval, HandlerLinesTrimAndNote) {
  std::vector<std::string> notes;
  // The \x01 characters mark values that aren't known. The line holding them is left out and noted
  // with # in their place, while blank lines vanish without a note and the no-break space is
  // trimmed like any other.
  const std::string text = std::string("\u00a0G90 \n\n M03\x01 \x01\n  \nG0 X0");
  EXPECT_EQ(handler_lines(text, "OnInit", notes), (std::vector<std::string>{"G90", "G0 X0"}));
  EXPECT_EQ(notes, std::vector<std::string>{"Left out a line OnInit builds from values: M03# #"});
}

// Deep nesting and long strings are walked without recursion or a copy per
// level (also run under the address sanitizer).
TEST(ScpostEval, DeepNestingAndLongStrings) {
  std::string deep;
  constexpr int levels = 100000;
  for (int i = 0; i < levels; ++i) deep += "if scale == metric then ";
  deep += "post.Text(\"deep\")";
  for (int i = 0; i < levels; ++i) deep += " end";
  const auto tokens = tokenize_scpost(deep);
  // Each level has six tokens, five in "if scale == metric then" and one "end", and the call in
  // the middle has six more: 600,006 in all.
  EXPECT_EQ(tokens.size(), static_cast<std::size_t>(levels) * 6 + 6);
  HandlerOutput out;
  eval_scpost_handler(tokens, true, out);
  EXPECT_EQ(out.text, "deep");
  EXPECT_TRUE(out.problems.empty());
  HandlerOutput inch;
  eval_scpost_handler(tokens, false, inch);
  // In inches the outermost condition is already false, so the evaluator has to skip all the
  // nested blocks to find its matching end.
  EXPECT_EQ(inch.text, "");
  const std::string func = "function OnInit() " + deep + " end";
  const auto handlers = find_scpost_handlers(tokenize_scpost(func));
  ASSERT_EQ(handlers.size(), 1u);
  // The body is what lies between the parameter list and the function's own end, so all 100,000
  // inner ends must be matched before that one.
  EXPECT_EQ(handlers[0].body.size(), tokens.size());

  const std::string big(1 << 20, 'x');
  const auto long_tokens = tokenize_scpost("post.Text(\"" + big + "\")");
  HandlerOutput long_out;
  eval_scpost_handler(long_tokens, true, long_out);
  EXPECT_EQ(long_out.text.size(), big.size());
}

}  // namespace
}  // namespace torvane::setup
