/*
 * Checks how a line of G-code text is taken apart and compared with templates. Comments are cut
 * out, and what remains is either read into words of a letter and a number or normalized to single
 * blanks and capital letters. A template line becomes a row of literal and number pieces, and a
 * normalized program line is matched against that row. The strict readers answer a bad line with
 * an error, while the scanner steps over what it can't read. Table cases print their input line
 * when they fail.
 */
#include "core/post/gcode_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::core {
namespace {

// A comment leaves nothing in its place, so the blanks on both sides of "(move)" stay as two.
// Whichever mark comes first wins: a semicolon hides a later parenthesis, and a semicolon between
// parentheses is plain comment text.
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
    // An empty kept text is still a success, as for a line that is all comment; the null pointer
    // alone marks a failing case.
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
  std::vector<GcodeWord> words;
  std::string failure;
};

Read read_words(std::string_view line) {
  Read out;
  std::size_t pos = 0;
  for (;;) {
    // There are three outcomes: an error, an empty optional at the end of the line, or a word with
    // its end position. Reading goes on from that end, so G1X10 splits without a blank.
    const auto next = next_gcode_word(line, pos);
    if (!next) {
      // Words read before the failure stay in the result: X1.2.3 gives X 1.2 and then the message
      // about the second point.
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
  // A 1 with 400 zeros is beyond the largest double, about 1.8e308, and must fail. A 1 behind 400
  // zeros after the point is below the smallest double and must read as zero.
  const std::string zeros(400, '0');
  const std::string digits = "1" + zeros;
  // E opens a new word here and isn't an exponent: X1E5 is X 1 and E 5, not X 100000.
  const Case cases[] = {
      {"G1X10Y5", {{'G', 1}, {'X', 10}, {'Y', 5}}, ""},
      {"g1x10", {{'G', 1}, {'X', 10}}, ""},
      {" \tG00  X-5 Y+2.5 Z.5 A5.", {{'G', 0}, {'X', -5}, {'Y', 2.5}, {'Z', 0.5}, {'A', 5}}, ""},
      {"X1E5", {{'X', 1}, {'E', 5}}, ""},
      {"X0." + zeros, {{'X', 0}}, ""},
      {"X0." + zeros + "1", {{'X', 0}}, ""},  // too small to hold: zero, not an error
      {"", {}, ""},
      {"X", {}, "X has no number after it"},
      // Blanks may stand between a letter and its number, as controllers read it.
      {"G 01\tX -5 Y\t2", {{'G', 1}, {'X', -5}, {'Y', 2}}, ""},
      {"X  ", {}, "X has no number after it"},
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
  // Blanks fill positions 0 and 1, G is at 2 and the number covers 3 to 6, so the end is 7, one
  // past the last digit.
  const auto w = next_gcode_word("  G1.25 X", 0);
  ASSERT_TRUE(w && *w);
  EXPECT_EQ((*w)->begin, 2u);
  EXPECT_EQ((*w)->end, 7u);  // the number as written is "1.25"
  const auto bad = next_gcode_word("  G1.25 X", 7);
  ASSERT_FALSE(bad);
  // The blank at 7 is skipped, so the error points at the X itself. Resuming one past it lets a
  // caller move on without meeting the same X again.
  EXPECT_EQ(bad.error().at, 8u);
  EXPECT_EQ(bad.error().resume, 9u);
}

TEST(GcodeRead, ScanFindsEveryAddressWord) {
  struct Case {
    const char* line;
    std::vector<GcodeWord> words;
  };
  // Well-formed comments don't count, so Y9 is left out. In G1.2.3 the word ends before the second
  // point, and the ".3" left over has no letter to belong to.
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

TEST(GcodeRead, SplitProgramLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_program_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_program_lines("a\n\nb"), (Lines{"a", "", "b"}));
  // Empty text has no lines, but a lone line feed ends one empty line. A line feed closes a line
  // and doesn't open another.
  EXPECT_EQ(split_program_lines(""), Lines{});
  EXPECT_EQ(split_program_lines("\n"), Lines{""});
  EXPECT_EQ(split_program_lines("a\r\r\n"), Lines{"a\r"});  // only one "\r" goes
  EXPECT_EQ(split_program_lines("a\rb"), Lines{"a\rb"});
}

TEST(GcodeRead, NormalizeCode) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  // The literals with \xff are split before the b because a hex escape takes in all the hex digits
  // that follow it, and b is one.
  const Case cases[] = {
      {"G00 X1  Y2 ", "G00 X1 Y2"},
      {"g1x10", "G1X10"},
      {"  \t m03  ", "M03"},
      {"", ""},
      {" \t\r ", ""},
      {"g0\u00a0x\u3000y", "G0 X Y"},          // Unicode white space splits too
      {"\u00e4b\u00e7", "\u00e4B\u00e7"},        // only ASCII letters change case
      {"a\xff" "b", "A\xff" "B"},                // an ill-formed byte is kept as it is
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_code(c.text), c.normalized) << c.text;
}

TEST(GcodeRead, TokenizeStopsAtTheFirstBadWord) {
  struct Case {
    std::string line;
    std::vector<GcodeWord> words;  // when it reads
    std::string failure;           // else
  };
  const Case cases[] = {
      {"g1x10", {{'G', 1}, {'X', 10}}, ""},
      {"G1X10Y5", {{'G', 1}, {'X', 10}, {'Y', 5}}, ""},
      {"X1E5", {{'X', 1}, {'E', 5}}, ""},
      {"X0." + std::string(400, '0'), {{'X', 0}}, ""},
      {"", {}, ""},
      {"X", {}, "X has no number after it"},
      // Blanks may stand between a letter and its number, as controllers read it.
      {"G 01\tX -5 Y\t2", {{'G', 1}, {'X', -5}, {'Y', 2}}, ""},
      {"X  ", {}, "X has no number after it"},
      {"G00 X1.2.3", {}, "'.' isn't part of a G-code word"},
      {"#1", {}, "'#' isn't part of a G-code word"},
      {"%", {}, "'%' isn't part of a G-code word"},
      {"G0 X" + std::string(400, '9'), {}, "X" + std::string(400, '9') + " is too large"},
  };
  for (const Case& c : cases) {
    // Unlike in read_words, a failure leaves no words: G00 X1.2.3 gives the message alone, though
    // its G00 could be read.
    const auto r = tokenize_gcode_line(c.line);
    if (c.failure.empty()) {
      ASSERT_TRUE(r) << c.line;
      EXPECT_EQ(*r, c.words) << c.line;
    } else {
      ASSERT_FALSE(r) << c.line;
      EXPECT_EQ(r.error(), c.failure) << c.line;
    }
  }
}

TEST(GcodeRead, PrepareProgramLine) {
  struct Case {
    const char* line;
    const char* normalized;
    const char* words;
    const char* failure;
  };
  // The line number is a leading N with whole digits. N10.5 therefore loses N10 and keeps ".5",
  // and an N without digits stays. The words text keeps case and blanks as written, the normalized
  // text doesn't.
  const Case cases[] = {
      {"G00 X1 (move) Y2 ; rest", "G00 X1 Y2", "G00 X1  Y2 ", nullptr},
      {"N120 G00 X5", "G00 X5", " G00 X5", nullptr},
      {"  n7g1x2", "G1X2", "g1x2", nullptr},
      {"N G00", "N G00", "N G00", nullptr},
      {"N10.5", ".5", ".5", nullptr},
      {"N5 N6 G1", "N6 G1", " N6 G1", nullptr},  // only the first word
      {"(only a comment)", "", "", nullptr},
      {"N10", "", "", nullptr},
      {"G00 (x", nullptr, nullptr, "a comment isn't closed"},
  };
  for (const Case& c : cases) {
    const auto r = prepare_program_line(c.line);
    if (c.failure) {
      ASSERT_FALSE(r) << c.line;
      EXPECT_EQ(r.error(), c.failure) << c.line;
      continue;
    }
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->normalized, c.normalized) << c.line;
    EXPECT_EQ(r->words, c.words) << c.line;
  }
}

LinePiece lit(const char* text) { return LinePiece{LinePiece::Kind::Literal, text}; }
// A number piece has no text of its own, so two different placeholders give equal pieces.
const LinePiece number{LinePiece::Kind::Number, {}};

TEST(GcodeRead, BuildLinePattern) {
  EXPECT_EQ(build_line_pattern("G00 Z{safe_height}").pieces, (std::vector{lit("G00 Z"), number}));
  EXPECT_EQ(build_line_pattern("{feed}{feed}").pieces, (std::vector{number, number}));
  EXPECT_EQ(build_line_pattern("g01  x{kerf} f{feed}").pieces,
            (std::vector{lit("G01 X"), number, lit(" F"), number}));
  // A template that doesn't parse is matched as its normalized text.
  EXPECT_EQ(build_line_pattern("g0 {nope}").pieces, std::vector{lit("G0 {NOPE}")});
  EXPECT_EQ(build_line_pattern("").pieces, std::vector<LinePiece>{});

  EXPECT_EQ(pattern_from_post_line("(comment only)"), std::nullopt);
  EXPECT_EQ(pattern_from_post_line("   "), std::nullopt);
  EXPECT_EQ(pattern_from_post_line("M05 (off)")->pieces, std::vector{lit("M05")});
  // A comment that isn't closed doesn't drop the line; its whole text is matched, in capitals.
  EXPECT_EQ(pattern_from_post_line("M05 (off")->pieces, std::vector{lit("M05 (OFF")});
  EXPECT_EQ(collect_line_patterns({"M05", "", "; end", "M30"}).size(), 2u);
}

TEST(GcodeRead, MatchLinePattern) {
  struct Case {
    const char* templ;
    const char* line;  // as written; normalized before matching
    bool matches;
  };
  // A number piece takes 15, 15.0 or "100." but no sign, and it can't be empty. The pattern must
  // cover the whole line, so a trailing F100 fails. With a minus before the piece, zero also fits
  // without it: Z0.0 matches Z-{switch_offset}, Z1.5 doesn't.
  const Case cases[] = {
      {"G00 Z{safe_height}", "G00 Z15.0", true},
      {"G00 Z{safe_height}", "g00   z15", true},
      {"G00 Z{safe_height}", "G00 Z15.0 F100", false},
      {"G00 Z{safe_height}", "G00 Z+15", false},
      {"G00 Z{safe_height}", "G00 Z", false},
      {"G00 Z{safe_height}", "G00 Z-.5", false},
      {"G92 Z-{switch_offset}", "G92 Z-1.5", true},
      {"G92 Z-{switch_offset}", "G92 Z0.0", true},
      {"G92 Z-{switch_offset}", "G92 Z0", true},
      {"G92 Z-{switch_offset}", "G92 Z1.5", false},
      {"G92 Z-{switch_offset} F{feed}", "G92 Z0.000 F100.", true},
      {"G04 P{pierce_delay}", "G04 P0.5", true},
      {"G04 P{pierce_delay}", "G04 P2", true},
      {"G04 P{pierce_delay}", "G04 P2 ", true},
      {"M03", "m03", true},
      {"M03", "M03 M05", false},
      {"", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_line_pattern(build_line_pattern(c.templ), normalize_code(c.line)), c.matches)
        << c.templ << " / " << c.line;
}

TEST(GcodeRead, PostLinePatternsCoverEverySection) {
  PostConfig post;
  post.header = {"G21", "(comment)"};
  post.before_pierce = {"M07"};
  post.after_pierce = {"G04 P{pierce_delay}"};
  post.before_torch_off = {"M61"};
  post.after_cut = {"M62"};
  post.before_mark = {"M63"};
  post.after_mark = {"M64"};
  post.footer = {"M30"};
  // Eight sections give one pattern each; the header's comment line gives none.
  EXPECT_EQ(collect_post_line_patterns(post).size(), 8u);
  post.bevel = BevelHead{};
  post.bevel->start = {"G93"};
  post.bevel->before_cut = {"G94"};
  post.bevel->end = {"G95", ""};
  const auto patterns = collect_post_line_patterns(post);
  ASSERT_EQ(patterns.size(), 11u);
  // The footer ends the plain sections at 7, and the bevel lines follow at 8, 9 and 10. The empty
  // end line adds nothing, so 8 + 3 = 11.
  EXPECT_EQ(patterns[7].pieces, std::vector{lit("M30")});
  EXPECT_EQ(patterns[10].pieces, std::vector{lit("G95")});
}

}  // namespace
}  // namespace torvane::core
