/*
 * Runs each single-field check against chosen values, then tests how problem lists are filled,
 * appended and finished. A check receives a list, a key and a value, and adds one problem to the
 * list when it refuses the value. The tests read results from the list alone, comparing whole
 * vectors so that an extra, missing or reordered problem fails. A list gets its prefix when it is
 * created, so it must exist before any check runs, and it is moved from when it is appended or
 * finished.
 */
#include "geometry/field_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace torvane::geometry {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Both range checks must refuse this. Comparisons with NaN are false, so a check written as v <= 0
// would let it pass while !(v > 0) stops it. Infinity is greater than 0 and needs a finiteness
// test as well.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The double closest to zero pins the limit at exactly zero: the positive check accepts it and the
// non-negative check refuses its negative, so neither may apply a tolerance.
constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();

// One call of a check on a fresh list, and the message it should add (empty:
// none). Every check runs with prefix "m." and key "k", so the path is m.k.
struct CheckCase {
  const char* name;
  // The factories below return lambdas of different types, and std::function lets one table hold
  // them all.
  std::function<void(field_problem_list&)> run;
  std::string message;
};

// The closure runs after this function has returned, so it must hold v by value. The label "Width"
// has to match the first word of positive_msg.
auto positive(double v) {
  return [v](field_problem_list& l) { check_positive_field(l, "k", "Width", v); };
}
auto non_negative(double v) {
  return [v](field_problem_list& l) { check_non_negative_field(l, "k", "Clearance", v); };
}
auto not_blank(std::string v) {
  return [v](field_problem_list& l) { check_not_blank_field(l, "k", "Name", v); };
}
auto text_characters(std::string v) {
  return [v](field_problem_list& l) { check_text_characters_field(l, "k", "Material", v); };
}
// This check takes no label, so its sentence is the same for whatever field it guards.
auto id(std::string v) {
  return [v](field_problem_list& l) { check_id_field(l, "k", v); };
}

const std::string positive_msg = "Width must be greater than 0.";
const std::string negative_msg = "Clearance can't be negative.";
const std::string blank_msg = "Name can't be empty.";
const std::string chars_msg = "Material can't contain line breaks, parentheses, or semicolons.";
// One sentence answers every refused ID in the table. "-plasma" gets it too: a dash may stand
// inside or at the end, but not first.
const std::string id_msg = "Use 1 to 64 lowercase letters, digits, and dashes for the ID.";

TEST(FieldChecks, EachCheckAddsAtMostOneProblemWithItsSentence) {
  // The NUL row passes a length of 3 because a string built from the plain literal would end at
  // "a". U+009F is refused and U+00A0 accepted, which places the end of the refused control
  // characters between them. For the blank check, U+200B and a broken byte count as content.
  const CheckCase cases[] = {
      {"positive 0", positive(0.0), positive_msg},
      {"positive -0", positive(-0.0), positive_msg},
      {"positive smallest subnormal", positive(smallest_subnormal), ""},
      {"positive 2.5", positive(2.5), ""},
      {"positive -1", positive(-1.0), positive_msg},
      {"positive +inf", positive(inf), positive_msg},
      {"positive -inf", positive(-inf), positive_msg},
      {"positive nan", positive(nan), positive_msg},
      {"positive -nan", positive(-nan), positive_msg},

      {"non-negative 0", non_negative(0.0), ""},
      {"non-negative -0", non_negative(-0.0), ""},
      {"non-negative subnormal", non_negative(smallest_subnormal), ""},
      {"non-negative -1e-300", non_negative(-1e-300), negative_msg},
      {"non-negative -subnormal", non_negative(-smallest_subnormal), negative_msg},
      {"non-negative +inf", non_negative(inf), negative_msg},
      {"non-negative nan", non_negative(nan), negative_msg},

      {"blank empty", not_blank(""), blank_msg},
      {"blank three spaces", not_blank("   "), blank_msg},
      {"blank tab and line feed", not_blank("\t\n"), blank_msg},
      {"blank U+3000", not_blank("\u3000"), blank_msg},
      {"blank every white space", not_blank("\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029"
                                            "\u202f\u205f"),
       blank_msg},
      {"blank U+200B is content", not_blank("\u200b"), ""},
      {"blank padded word", not_blank(" \u3000steel\t"), ""},
      {"blank broken byte is content", not_blank(" \xff "), ""},

      {"chars parenthesis and semicolon", text_characters("Mild (A36); 10ga"), chars_msg},
      {"chars tab", text_characters("Mild\tsteel"), chars_msg},
      {"chars line feed", text_characters("Mild\nsteel"), chars_msg},
      {"chars NUL", text_characters(std::string("a\0b", 3)), chars_msg},
      {"chars DEL", text_characters("a\x7f"), chars_msg},
      {"chars U+0085", text_characters("Mild\u0085steel"), chars_msg},
      {"chars U+009F", text_characters("\u009f"), chars_msg},
      {"chars closing parenthesis", text_characters("a)"), chars_msg},
      {"chars U+00A0", text_characters("Mild\u00a0steel"), ""},
      {"chars U+00A0 and U+00C5", text_characters("\u00a0\u00c5 304"), ""},
      {"chars empty", text_characters(""), ""},

      {"id single letter", id("a"), ""},
      {"id trailing dash", id("plasma-"), ""},
      {"id double dash", id("hd--45a"), ""},
      {"id leading digit", id("3mm-mild"), ""},
      {"id 64 letters", id(std::string(64, 'x')), ""},
      {"id empty", id(""), id_msg},
      {"id leading dash", id("-plasma"), id_msg},
      {"id capital", id("Plasma"), id_msg},
      {"id underscore", id("hd_45"), id_msg},
      {"id space", id("hd 45"), id_msg},
      {"id 65 letters", id(std::string(65, 'x')), id_msg},
      {"id non-ASCII letter", id("st\u00e5l"), id_msg},
  };
  for (const CheckCase& c : cases) {
    field_problem_list list = new_field_problem_list("m.");
    c.run(list);
    // Stays empty for an accepted value. Otherwise it holds exactly one problem, so a check that
    // reports the same value twice fails.
    std::vector<FieldProblem> expected;
    if (!c.message.empty()) expected.push_back({"m.k", c.message});
    EXPECT_EQ(list.problems, expected) << c.name;
    EXPECT_EQ(list.prefix, "m.") << c.name;
  }
}

TEST(FieldChecks, PathIsPrefixThenKeyAndProblemsKeepTheirOrder) {
  field_problem_list post = new_field_problem_list("post.");
  push_field_problem(post, "units", "Choose the units.");
  // The key may contain dots itself; it is put after the prefix as it stands.
  check_positive_field(post, "corner_slowdown.angle_deg", "Corner angle", 0.0);
  push_field_problem_text(post, "units", "Choose the units.");  // the same problem twice is kept
  EXPECT_EQ(post.problems,
            (std::vector<FieldProblem>{{"post.units", "Choose the units."},
                                       {"post.corner_slowdown.angle_deg",
                                        "Corner angle must be greater than 0."},
                                       {"post.units", "Choose the units."}}));

  // An empty prefix adds no leading dot, because the dot is part of prefixes such as "post." and
  // is not inserted when the path is built.
  field_problem_list top = new_field_problem_list("");
  check_not_blank_field(top, "stock_sizes[0].name", "Stock name", "");
  EXPECT_EQ(top.problems, (std::vector<FieldProblem>{{"stock_sizes[0].name",
                                                      "Stock name can't be empty."}}));
}

TEST(FieldChecks, AppendMovesTheOtherListsProblemsToTheEndUnchanged) {
  field_problem_list machine = new_field_problem_list("");
  check_positive_field(machine, "bed_x_mm", "Bed X travel", -5);
  field_problem_list post = new_field_problem_list("post.");
  push_field_problem(post, "units", "Choose the units.");
  // "Bad ID" breaks the rule with both its capitals and its space, yet adds a single problem.
  check_id_field(post, "id", "Bad ID");

  // The paths were completed when the problems were added, so post needed its own prefix from the
  // start. The list is moved from here and must not be read afterwards.
  append_field_problems(machine, std::move(post));
  EXPECT_EQ(machine.prefix, "");
  EXPECT_EQ(machine.problems,
            (std::vector<FieldProblem>{{"bed_x_mm", "Bed X travel must be greater than 0."},
                                       {"post.units", "Choose the units."},
                                       {"post.id", id_msg}}));
}

TEST(FieldChecks, FinishSucceedsOnlyWithoutProblems) {
  EXPECT_TRUE(finish_field_checks(new_field_problem_list("post.")).has_value());

  field_problem_list twice = new_field_problem_list("post.");
  check_non_negative_field(twice, "x", "X", -1);
  check_non_negative_field(twice, "x", "X", -1);
  auto finished = finish_field_checks(std::move(twice));
  // ASSERT ends the test here, before error() is read from a result that might hold a value
  // instead.
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error(), (std::vector<FieldProblem>{{"post.x", "X can't be negative."},
                                                         {"post.x", "X can't be negative."}}));
}

}  // namespace
}  // namespace torvane::geometry
