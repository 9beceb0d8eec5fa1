/*
 * Checks how lines of G-code are taken apart, from removing comments to reading words, both
 * strictly and leniently. The strict reader is called again and again from the end of the word
 * before and stops at the first failure, whereas the scan carries on past what it can't read.
 * Lines are independent of each other; the position is the one thing carried between calls.
 */
#include "core/gcode_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::core {
namespace {

// The text of a comment goes but the blanks around it stay, hence the two spaces between X1 and
// Y2. Whichever opens first wins: a parenthesis after a semicolon is ignored, and so is a
// semicolon inside parentheses.
TEST(GcodeRead, StripComments) {
  struct Case {
    const char* line;
    const char* kept;     // nullptr when it fails
    const char* failure;  // the failure text
  };
  const Case cases[] = {
      {"G00 X1 (move) Y2 ; rest", "G00 X1  Y2 ", nullptr},
      {"", "", nullptr},
      {"; (", "", nullptr},
      {"(a ; b) M05", " M05", nullptr},
      {"(a (b))", nullptr, "a comment has a parenthesis inside it"},
      {"G00)", nullptr, "a closing parenthesis has no opening one"},
      {"G00 (x", nullptr, "a comment isn't closed"},
  };
  for (const Case& c : cases) {
    const auto r = strip_comments(c.line);
    if (c.kept) {
      ASSERT_TRUE(r) << c.line;
      EXPECT_EQ(*r, c.kept) << c.line;
    } else {
      ASSERT_FALSE(r) << c.line;
      EXPECT_EQ(r.error(), c.failure) << c.line;
    }
  }
}

// The words of a line read one after another, or the first failure.
struct Read {
  // Words read before a failure are kept, so a case can expect both, as X1.2.3 does.
  std::vector<GcodeWord> words;
  std::string failure;
};

Read read_words(std::string_view line) {
  Read out;
  std::size_t pos = 0;
  // A call has three outcomes: an error, an empty optional at the end of the line, or a word.
  // Moving on to the word's end is what makes the loop finish.
  for (;;) {
    const auto next = next_gcode_word(line, pos);
    if (!next) {
      out.failure = next.error().message;
      return out;
    }
    if (!*next) return out;
    out.words.push_back((*next)->word);
    pos = (*next)->end;
  }
}

TEST(GcodeRead, NextWord) {
  struct Case {
    std::string line;
    std::vector<GcodeWord> words;
    std::string failure;
  };
  // 400 zeros take a number out of a double's range both ways: 1 followed by them is about 1e400,
  // above the largest near 1.8e308, and behind a decimal point they push the final 1 below the
  // smallest value above zero.
  const std::string zeros(400, '0');
  const std::string digits = "1" + zeros;
  const Case cases[] = {
      {"G1X10Y5", {{'G', 1}, {'X', 10}, {'Y', 5}}, ""},
      {"g1x10", {{'G', 1}, {'X', 10}}, ""},
      {" \tG00  X-5 Y+2.5 Z.5 A5.", {{'G', 0}, {'X', -5}, {'Y', 2.5}, {'Z', 0.5}, {'A', 5}}, ""},
      {"X1E5", {{'X', 1}, {'E', 5}}, ""},
      {"X0." + zeros, {{'X', 0}}, ""},
      {"X0." + zeros + "1", {{'X', 0}}, ""},  // too small to hold: zero, not an error
      {"", {}, ""},
      {"X", {}, "X has no number after it"},
      {"X 5", {}, "X has no number after it"},
      {"x-", {}, "X has no number after it"},
      {"X.", {}, "X has no number after it"},
      {"X1.2.3", {{'X', 1.2}}, "'.' isn't part of a G-code word"},
      {"#1", {}, "'#' isn't part of a G-code word"},
      {"G0 \u00b0", {{'G', 0}}, "'\u00b0' isn't part of a G-code word"},
      {"X" + digits, {}, "X" + digits + " is too large"},
      {"X-" + digits + ".5", {}, "X-" + digits + ".5 is too large"},
  };
  for (const Case& c : cases) {
    const Read r = read_words(c.line);
    EXPECT_EQ(r.words, c.words) << c.line;
    EXPECT_EQ(r.failure, c.failure) << c.line;
  }
}

TEST(GcodeRead, WordPositions) {
  const auto w = next_gcode_word("  G1.25 X", 0);
  ASSERT_TRUE(w && *w);
  // The blanks before the word are not part of it: G stands at 2, its number fills 3 to 6, and the
  // end is one past that, at 7.
  EXPECT_EQ((*w)->begin, 2u);
  EXPECT_EQ((*w)->end, 7u);  // the number as written is "1.25"
  const auto bad = next_gcode_word("  G1.25 X", 7);
  ASSERT_FALSE(bad);
  // The error points at the X itself, at 8, and resume is one past it, so a caller that wants to
  // carry on can step over the letter.
  EXPECT_EQ(bad.error().at, 8u);
  EXPECT_EQ(bad.error().resume, 9u);
}

// Unlike the strict reader, the scan reports no failure. In G1.2.3 it takes 1.2, steps over the
// second dot, and drops the 3 because no letter stands before it.
TEST(GcodeRead, ScanFindsEveryAddressWord) {
  struct Case {
    const char* line;
    std::vector<GcodeWord> words;
  };
  const Case cases[] = {
      {"G0X5Y5", {{'G', 0}, {'X', 5}, {'Y', 5}}},
      {"%", {}},
      {"G92 Z-0", {{'G', 92}, {'Z', -0.0}}},
      {"G00 X1 (Y9) Y2", {{'G', 0}, {'X', 1}, {'Y', 2}}},
      {"M03 ; X5", {{'M', 3}}},
      // A broken comment: the whole line is scanned, parentheses stepped over.
      {"G00 (X5", {{'G', 0}, {'X', 5}}},
      // Letters without a number never count; stray characters are stepped over.
      {"XY Z #5 A=3 Ä1 G1.2.3", {{'G', 1.2}}},
      {"MOVE TO X10", {{'X', 10}}},
      {"G1 X{kerf} Y5", {{'G', 1}, {'Y', 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_gcode_words(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace torvane::core
