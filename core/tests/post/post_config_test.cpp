// The built-in posts, the code comparison and marker test, and the
// field-by-field equality that tells an untouched post.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/post/post_config.hpp"

namespace {
using namespace torvane::core;

// Expected values are spelled out as literals, so a changed built-in value fails here instead of
// passing unnoticed through tests that start from default_post_config(). Those tests lean on these
// numbers, such as inches with 4 decimals and an s_max of 1000.
TEST(PostConfig, DefaultPostHoldsTheBuiltInValues) {
  PostConfig p = default_post_config();
  EXPECT_EQ(p.units, WorkUnits::in);
  EXPECT_EQ(p.decimals, 4);
  EXPECT_EQ(p.arc_center, ArcCenter::Incremental);
  EXPECT_EQ(p.torch_on, "M64");
  EXPECT_EQ(p.torch_off, "M65");
  EXPECT_EQ(p.header, (std::vector<std::string>{"G70", "G90", "M06 T1"}));
  EXPECT_EQ(p.footer, (std::vector<std::string>{"M02"}));
  EXPECT_TRUE(p.before_pierce.empty() && p.after_pierce.empty() && p.before_torch_off.empty() &&
              p.after_cut.empty() && p.before_mark.empty() && p.after_mark.empty());
  EXPECT_EQ(p.heights, Heights::Controller);
  EXPECT_EQ(p.safe_height_mm, 0.0);
  EXPECT_EQ(p.probe, (Probe{0.0, 0.0, 0.0}));
  EXPECT_EQ(p.comment_style, CommentStyle::None);
  EXPECT_EQ(p.line_numbers, 0u);
  EXPECT_EQ(p.line_ending, LineEnding::Crlf);
  EXPECT_EQ(p.file_extension, "gm");
  EXPECT_TRUE(p.feed_on_every_cut_line);
  EXPECT_EQ(p.marker_on, "");
  EXPECT_EQ(p.marker_off, "");
  // 1270 mm/min is 50 in/min (50 × 25.4); the field stays in mm/min although the post's units are
  // inches.
  EXPECT_EQ(p.mark_feed_mm_min, 1270.0);
  EXPECT_EQ(p.z_zero, ZZero::StockTop);
  EXPECT_EQ(p.s_max, 1000u);
  EXPECT_FALSE(p.bevel.has_value());
}

// The inequality alone would pass with one differing field. The direct checks name five
// differences, and copying those five over before comparing shows that equality finds no sixth.
TEST(PostConfig, FormerDefaultDiffersInExactlyFiveFields) {
  PostConfig now = default_post_config();
  PostConfig old = former_default_post_config();
  EXPECT_NE(now, old);
  EXPECT_EQ(old.header, (std::vector<std::string>{"G20", "G90"}));
  EXPECT_EQ(old.footer, (std::vector<std::string>{"M30"}));
  EXPECT_EQ(old.file_extension, "tap");
  EXPECT_FALSE(old.feed_on_every_cut_line);
  EXPECT_EQ(old.comment_style, CommentStyle::Paren);
  // Putting the five current values back gives the current default.
  old.header = now.header;
  old.footer = now.footer;
  old.file_extension = now.file_extension;
  old.feed_on_every_cut_line = now.feed_on_every_cut_line;
  old.comment_style = now.comment_style;
  EXPECT_EQ(old, now);
}

TEST(PostConfig, EqualityLooksAtEveryFieldAndComparesNumbersByValue) {
  const PostConfig base = default_post_config();
  // Lambdas without captures convert to plain function pointers, so one vector can hold them. The
  // changes cover different kinds of member: enum, integer, list, nested record, string and
  // optional.
  std::vector<void (*)(PostConfig&)> changes = {
      [](PostConfig& p) { p.units = WorkUnits::mm; },
      [](PostConfig& p) { p.decimals = 3; },
      [](PostConfig& p) { p.after_cut.push_back("G4 P0.5"); },
      [](PostConfig& p) { p.probe.switch_offset_mm = 1.5; },
      [](PostConfig& p) { p.marker_off = "M66"; },
      [](PostConfig& p) { p.s_max = 999; },
      [](PostConfig& p) { p.bevel = BevelHead{}; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A fresh copy per change keeps the edits from piling up; otherwise a later change could go
    // undetected behind an earlier one.
    PostConfig p = base;
    changes[i](p);
    EXPECT_NE(p, base) << "change " << i;
  }
  PostConfig a = base, b = base;
  a.bevel = BevelHead{};
  b.bevel = BevelHead{};
  EXPECT_EQ(a, b);
  // Both posts hold a bevel head by now, so this reaches the comparison of the heads' contents,
  // not just of whether a head is present. It relies on Left not being the default side.
  b.bevel->positive_tilt = TiltSide::Left;
  EXPECT_NE(a, b);
  // Numeric equality: negative zero equals zero, NaN equals nothing.
  PostConfig z = base;
  // The built-in safe height is 0.0, so this pair differs in its bits but not in its value.
  z.safe_height_mm = -0.0;
  EXPECT_EQ(z, base);
  z.safe_height_mm = std::numeric_limits<double>::quiet_NaN();
  // Comparing the object with itself shows there is no shortcut by address: a post holding NaN
  // counts as changed even against its own copy.
  EXPECT_NE(z, z);
}

TEST(PostConfig, SameCodeTrimsUnicodeWhiteSpaceAndFoldsOnlyAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // White space is dropped at the ends but counts inside, hence "M 64" differs. '[' (0x5B) and '{'
  // (0x7B) lie 0x20 apart just like 'M' and 'm', so folding by that bit alone would wrongly match
  // them.
  const Case cases[] = {
      {"M64", "  m64 ", true},
      {"M64", "M 64", false},
      {"M64", "\t\r\nM64\u3000", true},   // tab, line breaks, ideographic space
      {"M64", "\u00a0M64\u2029", true},   // no-break space, paragraph separator
      {"M64", "\u200bM64", false},        // zero-width space is content
      {"M64", "M640", false},
      {"", "   ", true},
      {"G04 P1", "g04 p1", true},
      {"\u00c9", "\u00e9", false},        // É and é: only ASCII letters fold
      {"M[", "m{", false},               // '[' and '{' are not a case pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_code(c.a, c.b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
    // The answer must not depend on which argument is trimmed or folded first.
    EXPECT_EQ(same_code(c.b, c.a), c.same) << "swapped";
  }
}

TEST(PostConfig, HasMarkerIsFalseOnlyForBlankCodes) {
  PostConfig p = default_post_config();
  EXPECT_FALSE(has_marker(p));
  // Blank is judged with Unicode white space too: the no-break space at the end does not make this
  // a code.
  p.marker_on = " \t \u00a0";
  EXPECT_FALSE(has_marker(p));
  p.marker_on = " M07 ";
  EXPECT_TRUE(has_marker(p));
  p.marker_on = "";
  p.marker_off = "M08";  // only the start code counts
  EXPECT_FALSE(has_marker(p));
}

}  // namespace
