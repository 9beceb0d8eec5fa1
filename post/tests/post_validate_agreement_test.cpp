// Post validation and the checker read the words of a post line the same
// way: a post that validates writes programs the checker passes on its Z
// and units rules, and a post the checker would fail is refused up front.
#include "core/post/post_validate.hpp"
#include "post/gcode_check.hpp"
#include "post/tests/test_posts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace torvane::post {
namespace {

using testing::mm_torch_post;
using testing::test_bed;

// Matches the whole path, so a problem filed under a longer path that merely begins with the key
// doesn't count.
bool has_problem_at(const geometry::field_problem_list& list, std::string_view key) {
  return std::ranges::any_of(list.problems, [&](const geometry::FieldProblem& p) { return p.path == key; });
}

// Matches any fragment of the message, so a caller can leave out the parts that vary with the post
// or the line.
bool has_issue_with(const std::vector<geometry::Issue>& issues, std::string_view part) {
  return std::ranges::any_of(issues, [&](const geometry::Issue& i) { return i.message.find(part) != std::string::npos; });
}

TEST(PostValidateAgreement, ZAndUnitsWordsAsTheCheckerReadsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    std::vector<std::string> footer;
    bool z_problem;      // validation's heights problem, the checker's Z finding
    bool units_problem;  // validation's header problem, the checker's units finding
  };
  // Each pair of flags is expected from validation and from the checker alike, so a row fails as
  // soon as the two read a word differently. In "G210 G90" the digits belong to one word, which
  // must not be read as G21 followed by a 0.
  const Case cases[] = {
      {"spaced words", {"G21 G90"}, {"G00 Z10", "M30"}, true, false},
      {"packed words", {"G21G90"}, {"G0Z10", "M30"}, true, false},
      {"packed the other way round", {"G90G21"}, {"M30"}, false, false},
      {"lower case", {"g21 g90"}, {"g0z10"}, true, false},
      {"a units word with a decimal", {"G21.0", "G90"}, {"M30"}, false, false},
      {"a line number before the words", {"N10 G21 G90"}, {"M30"}, false, false},
      {"inches in a millimetre post", {"G20 G90"}, {"M30"}, false, true},
      {"inches packed in a millimetre post", {"G90G20"}, {"M30"}, false, true},
      {"no units word", {"G90"}, {"M30"}, false, true},
      {"G210 is no units word", {"G210 G90"}, {"M30"}, false, true},
      {"words in comments", {"G90 (G21)", "G21"}, {"M30 (Z up)", "M02 ; Z10"}, false, false},
      {"a units word only in a comment", {"G90 (G21)"}, {"M30"}, false, true},
      {"a Z without a number", {"G21 G90"}, {"Z", "M30"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::PostConfig post = mm_torch_post();
    post.decimals = 3;
    post.header = c.header;
    post.footer = c.footer;

    const auto list = core::validate_post_config(post, "", core::Process::Plasma);
    EXPECT_EQ(has_problem_at(list, "heights"), c.z_problem);
    EXPECT_EQ(has_problem_at(list, "header"), c.units_problem);

    // The rapid between header and footer is the program's first move, so the units have to come
    // from the header. It carries no Z itself, which leaves the header and footer words as the
    // only source of a Z finding.
    std::string program;
    for (const std::string& line : c.header) program += line + "\n";
    program += "G00 X10 Y10\n";
    for (const std::string& line : c.footer) program += line + "\n";
    const auto issues = check_gcode_program(program, test_bed, post);
    EXPECT_EQ(has_issue_with(issues, "the file moves Z, but this post leaves every torch height to the controller."),
              c.z_problem);
    // The checker words a units finding in two ways: no units before the first move, as with "G90"
    // alone, or units that differ from the post's, as with "G20 G90". Either one counts as the
    // match for validation's header problem.
    EXPECT_EQ(has_issue_with(issues, "the units (G70 or G20, G71 or G21) aren't set before the first move.") ||
                  has_issue_with(issues, "but the post writes"),
              c.units_problem);
  }
}

}  // namespace
}  // namespace torvane::post
