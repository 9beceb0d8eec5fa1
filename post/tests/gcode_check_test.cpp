/*
 * Runs short G-code programs through the safety checker and compares the messages it gives, in
 * order, with the expected ones. Many cases sit in tables: a case may alter the post, the checker
 * is built from that post, and its state may be set by hand before the program is checked. State
 * set by hand stands for the lines that would lead there, so a case can hold just the lines it is
 * about. Because the whole message list is compared, a case also fails on an extra finding or a
 * changed order.
 */
#include "post/gcode_check.hpp"
#include "post/tests/test_posts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace torvane::post {
namespace {

using testing::Messages;
using testing::messages;
using testing::mm_torch_post;
using testing::test_bed;

// The tool states, with the checker started where a case says.
TEST(GcodeCheck, ToolCodes) {
  struct Case {
    const char* name;
    std::function<void(core::PostConfig&)> edit_post;
    std::function<void(GcodeChecker&)> start;  // the state before the first line
    const char* program;
    Messages expected;
  };
  // edit_post is called without a test for emptiness, and calling an empty std::function throws,
  // so a case without edits still needs this lambda.
  const auto no_post_edit = [](core::PostConfig&) {};
  // A known position counts as an earlier move; without one, M03 is refused as coming before any
  // move.
  const auto at_a_point = [](GcodeChecker& c) { c.position = kernel::P{10, 10}; };
  const auto with_marker = [](core::PostConfig& p) {
    p.marker_on = "M07";
    p.marker_off = "M08";
  };
  // Here the file itself sets the torch height, so lighting the torch needs a Z above the plate:
  // 0.01 still counts as on it, 0.02 as above it.
  const auto program_heights = [](core::PostConfig& p) { p.heights = core::Heights::Program; };
  // What a reported switch does to the state shows in the lines after it. Before any move the tool
  // stays off, so the M05 that follows is reported too. With the head tilted, the height missing
  // or the marker on, M03 is reported but the torch counts as on, so its M05 passes. Tilt counts
  // by size, not sign: -0.02 is tilted, 0.01 is level. End-of-file findings carry the last line's
  // number, and a closing newline adds no line.
  const Case cases[] = {
      {"after a move", no_post_edit, at_a_point, "M03\nM05", {}},
      {"before any move", no_post_edit, {}, "M03\nM05",
       {"Line 1: the torch turns on before any move.", "Line 2: the torch turns off while it is already off."}},
      {"case and blanks", no_post_edit, at_a_point, "m03  \n  m05", {}},
      {"on twice", no_post_edit, at_a_point, "M03\nM03\nM05", {"Line 2: the torch turns on while it is already on."}},
      {"still on at the end", no_post_edit, at_a_point, "M03\n", {"Line 1: the torch is still on at the end of the file."}},
      {"tilted", no_post_edit, [](GcodeChecker& c) { c.position = kernel::P{1, 1}; c.tilt = -0.02; }, "M03\nM05",
       {"Line 1: the torch turns on with the head tilted. It fires only level.",
        "Line 2: the head is still tilted at the end of the file."}},
      {"barely tilted", no_post_edit, [](GcodeChecker& c) { c.position = kernel::P{1, 1}; c.tilt = 0.01; },
       "M03\nM05", {}},
      {"program heights, no z", program_heights, at_a_point, "M03\nM05",
       {"Line 1: the torch lights before the file sets its height."}},
      {"program heights, on the plate", program_heights,
       [](GcodeChecker& c) { c.position = kernel::P{1, 1}; c.z = 0.01; }, "M03\nM05",
       {"Line 1: the torch lights at or below the plate."}},
      {"program heights, above", program_heights, [](GcodeChecker& c) { c.position = kernel::P{1, 1}; c.z = 0.02; },
       "M03\nM05", {}},
      {"controller heights ignore z", no_post_edit, at_a_point, "M03\nM05", {}},
      {"marker then torch", with_marker, at_a_point, "M07\nM03\nM05\nM08",
       {"Line 2: the torch turns on while the marker is on."}},
      {"torch then marker", with_marker, at_a_point, "M03\nM07\nM08\nM05",
       {"Line 2: the marker starts while the torch is on."}},
      {"marker on twice", with_marker, at_a_point, "M07\nM07\nM08",
       {"Line 2: the marker starts while it is already on."}},
      {"marker before any move", with_marker, {}, "M07\nM08",
       {"Line 1: the marker starts before any move.", "Line 2: the marker stops while it is already off."}},
      {"marker still on", with_marker, at_a_point, "M07", {"Line 1: the marker is still on at the end of the file."}},
      {"no marker: its codes are foreign", no_post_edit, at_a_point, "M07", {"Line 1: M words aren't expected here."}},
  };
  for (const Case& c : cases) {
    core::PostConfig post = mm_torch_post();
    c.edit_post(post);
    GcodeChecker checker = new_gcode_checker(test_bed, post, std::nullopt);
    if (c.start) c.start(checker);
    EXPECT_EQ(messages(check_gcode(checker, c.program)), c.expected) << c.name;
  }
}

// A marker that shares the torch's codes: the pick lines say which tool the
// codes switch.
TEST(GcodeCheck, SharedMarkerCodes) {
  core::PostConfig post = mm_torch_post();
  post.marker_on = " m03";
  post.marker_off = "M05";
  // The comment is left out of the comparison, so a bare M101 picks the marker, and M102 gives the
  // codes back to the torch.
  post.before_mark = {"M101 (marker)"};
  post.after_mark = {"M102"};
  struct Case {
    const char* program;
    Messages expected;
  };
  // In the fourth program M101 is reported but still switches the codes: the M05 after it goes to
  // the marker, which is off, and the torch stays on until M102 hands the codes back and the last
  // M05 turns it off. In the third, M102 is reported and the marker stays on, so the end of the
  // file reports it as well.
  const Case cases[] = {
      {"M03\nM05\nM101\nM03\nM05\nM102\nM03\nM05", {}},
      {"M101\nM03", {"Line 2: the marker is still on at the end of the file."}},
      {"M101\nM03\nM102", {"Line 3: the torch is picked while the marker is on.",
                           "Line 3: the marker is still on at the end of the file."}},
      {"M03\nM101\nM05\nM102\nM05",
       {"Line 2: the marker is picked while the torch is on.", "Line 3: the marker stops while it is already off."}},
      {"M101\nM102\nM03", {"Line 3: the torch is still on at the end of the file."}},
  };
  for (const Case& c : cases) {
    GcodeChecker checker = new_gcode_checker(test_bed, post, std::nullopt);
    checker.position = kernel::P{5, 5};
    EXPECT_EQ(messages(check_gcode(checker, c.program)), c.expected) << c.program;
  }
}

// Lines of the post's own templates against lines of any other origin, and
// the word and G-code tables.
TEST(GcodeCheck, OwnAndForeignLines) {
  struct Case {
    const char* name;
    std::function<void(core::PostConfig&)> edit_post;
    bool mill;
    const char* program;
    Messages expected;
  };
  const auto plain = [](core::PostConfig&) {};
  // Makes the given lines the post's own by putting them in its header. The inner lambda holds a
  // copy, as the parameter is gone by the time the edit runs.
  const auto own = [](std::vector<std::string> header) {
    return [header](core::PostConfig& p) { p.header = header; };
  };
  // The placeholder stands for a number, so G04 P0.5 and g04  p2. both count as this line.
  const auto pierce_wait = [](core::PostConfig& p) { p.after_pierce = {"G04 P{pierce_delay}"}; };
  const auto absolute_arcs = [](core::PostConfig& p) { p.arc_center = core::ArcCenter::Absolute; };
  const auto inch_post = [](core::PostConfig& p) { p.units = core::WorkUnits::in; };
  // An own line is excused as a whole, not word by word: with G10 L20 P1 in the header that line
  // passes, yet a lone L2 is foreign. Some rules hold for own lines too, as F0 and G91 in the
  // header show. A word that can't be read ends its line, so the Q5 after X1.2.3 isn't reported,
  // but the next line is judged again. In the mill cases M7.6 and M1.5 are named as M8 and M2: the
  // message rounds the number, while M1.5 isn't accepted as M2.
  const Case cases[] = {
      {"own dwell", pierce_wait, false, "G04 P0.5", {}},
      {"own dwell with a line number", pierce_wait, false, "N40 g04  p2.", {}},
      // The own-line test compares the normal form: packed words are another
      // line, but on a post that dwells still a dwell, judged by its P.
      {"own dwell written packed", pierce_wait, false, "g04p2", {}},
      {"dwell without its time on a post that dwells", pierce_wait, false, "G04",
       {"Line 1: a dwell (G4) needs a P word of zero or more."}},
      {"P without a dwell on a post that dwells", pierce_wait, false, "G01 P2",
       {"Line 1: P words aren't expected here."}},
      {"a dwell's P twice", pierce_wait, false, "G04 P0.5 P1",
       {"Line 1: P is given twice on one line; controllers differ on which one they use."}},
      {"foreign dwell", plain, false, "G04 P0.5",
       {"Line 1: G4 isn't a code Torvane writes.", "Line 1: P words aren't expected here."}},
      {"own percent", own({"%"}), false, "%", {}},
      {"foreign percent", plain, false, "%\nM05", {"Line 1: '%' isn't part of a G-code word",
                                                  "Line 2: the torch turns off while it is already off."}},
      {"a broken word ends the line", plain, false, "G01 X1.2.3 Q5", {"Line 1: '.' isn't part of a G-code word"}},
      {"comment not closed", plain, false, "\n(a\nG00 (x (y))",
       {"Line 2: a comment isn't closed", "Line 3: a comment has a parenthesis inside it"}},
      {"blank and comment lines", plain, false, "\n   \n(note)\n; G91\nN10", {}},
      {"G91 foreign", plain, false, "G91",
       {"Line 1: incremental positions (G91) aren't supported. Torvane writes absolute positions."}},
      {"G91 own", own({"G91"}), false, "G91",
       {"Line 1: incremental positions (G91) aren't supported. Torvane writes absolute positions."}},
      // The edit is the G91, not the codes of the header line it no longer matches.
      {"G91 for G90 in a header line", own({"G21 G40 G90"}), false, "G21 G40 G91",
       {"Line 1: incremental positions (G91) aren't supported. Torvane writes absolute positions."}},
      {"G90.1 with incremental centres", plain, false, "G90.1",
       {"Line 1: the file's arc center mode (G90.1 or G91.1) doesn't match the post settings."}},
      {"G91.1 with incremental centres", plain, false, "G91.1", {}},
      {"G91.1 with absolute centres", absolute_arcs, false, "G91.1",
       {"Line 1: the file's arc center mode (G90.1 or G91.1) doesn't match the post settings."}},
      {"G90.1 with absolute centres", absolute_arcs, false, "G90.1 G90", {}},
      {"G20 on an mm post", plain, false, "G20",
       {"Line 1: the file sets inches (G20) but the post writes millimeters."}},
      {"G70 on an mm post", plain, false, "G70",
       {"Line 1: the file sets inches (G70) but the post writes millimeters."}},
      {"G21 on an inch post", inch_post, false, "G21",
       {"Line 1: the file sets millimeters (G21) but the post writes inches."}},
      {"matching units", inch_post, false, "G20\nG70", {}},
      {"foreign codes as written", plain, false, "G1.25\nG38.2\nG17 G92 G10 G28",
       {"Line 1: G1.25 isn't a code Torvane writes.", "Line 2: G38.2 isn't a code Torvane writes.",
        "Line 3: G17 isn't a code Torvane writes.", "Line 3: G92 isn't a code Torvane writes.",
        "Line 3: G10 isn't a code Torvane writes.", "Line 3: G28 isn't a code Torvane writes."}},
      {"own probing and other codes", own({"G38.2", "G17 G64 G53"}), false, "G38.2\nG17 G64 G53", {}},
      {"feeds", own({"F0"}), false, "F0\nF-1\nF100", {"Line 1: the feed rate (F) must be above zero.",
                                                   "Line 2: the feed rate (F) must be above zero."}},
      {"A without a bevel head", own({"A0"}), false, "A0\nA5",
       {"Line 2: the file tilts the head (A), but this machine has no bevel head."}},
      {"L and other letters", own({"G10 L20 P1"}), false, "G10 L20 P1\nL2\nq1 S3000 T2",
       {"Line 2: L words aren't expected here.", "Line 3: Q words aren't expected here.",
        "Line 3: S words aren't expected here.", "Line 3: T words aren't expected here."}},
      // A tool code is the line's words: "M3" is the post's "M03".
      {"torch check: M words", plain, false, "M08\nM3",
       {"Line 1: M words aren't expected here.", "Line 2: the torch turns on before any move."}},
      {"mill: spindle", plain, true, "M03\nM05\nM4\nM30", {}},
      {"mill: spindle left on", plain, true, "M03", {"Line 1: the spindle is still on at the end of the file."}},
      {"mill: M2 ends the program", plain, true, "M03\nM2", {}},
      {"mill: foreign M", plain, true, "M7\nM7.6\nM1.5", {"Line 1: M7 isn't a code Torvane writes.",
                                                       "Line 2: M8 isn't a code Torvane writes.",
                                                       "Line 3: M2 isn't a code Torvane writes."}},
      {"mill: own M", own({"M7"}), true, "M7", {}},
  };
  for (const Case& c : cases) {
    core::PostConfig post = mm_torch_post();
    c.edit_post(post);
    // Both calls start without a position, which is why the torch's M3 is refused, while the
    // spindle's M03 needs no move.
    const auto issues = c.mill ? check_mill_gcode_program(c.program, test_bed, post, MillLimits{18, 0.3, 5})
                               : check_gcode_program(c.program, test_bed, post);
    EXPECT_EQ(messages(issues), c.expected) << c.name;
  }
}

// Reports problems directly to see the record behind a message: the text gets its line number in
// front, and the place is the checker's position at that moment, so the report made before any
// position has none.
TEST(GcodeCheck, IssueRecord) {
  const core::PostConfig post = mm_torch_post();
  GcodeChecker checker = new_gcode_checker(test_bed, post, std::nullopt);
  report_problem(checker, 3, "before");
  checker.position = kernel::P{2, 4};
  report_problem(checker, 7, "after");
  ASSERT_EQ(checker.issues.size(), 2u);
  const geometry::Issue& first = checker.issues[0];
  EXPECT_EQ(first.severity, geometry::Severity::Error);
  EXPECT_EQ(first.code, geometry::IssueCode::InvalidGcode);
  EXPECT_EQ(first.message, "Line 3: before");
  EXPECT_EQ(first.at, std::nullopt);
  EXPECT_EQ(first.part_id, std::nullopt);
  EXPECT_EQ(first.instance_id, std::nullopt);
  EXPECT_EQ(checker.issues[1].at, (kernel::P{2, 4}));
}

// The post has no marker, so M08 is foreign and each of the 60 lines gives one problem. The list
// holds 50 of them and then a note for the other 10, which makes 51 entries.
TEST(GcodeCheck, ProblemLimit) {
  const core::PostConfig post = mm_torch_post();
  std::string program;
  for (int i = 0; i < 60; ++i) program += "M08\n";
  const auto issues = check_gcode_program(program, test_bed, post);
  ASSERT_EQ(issues.size(), 51u);
  EXPECT_EQ(issues[0].message, "Line 1: M words aren't expected here.");
  EXPECT_EQ(issues[49].message, "Line 50: M words aren't expected here.");
  EXPECT_EQ(issues[50].message, "10 more G-code problems aren't listed.");
  EXPECT_EQ(issues[50].code, geometry::IssueCode::InvalidGcode);
  EXPECT_EQ(issues[50].at, std::nullopt);

  // Exactly 50 problems: no count line.
  program.resize(50 * 4);
  // One M08 line is four characters with its newline, so the 200 characters kept are 50 lines.
  EXPECT_EQ(check_gcode_program(program, test_bed, post).size(), 50u);
}

TEST(GcodeCheck, EndOfFile) {
  struct Case {
    std::vector<std::string> footer;
    const char* program;
    Messages expected;
  };
  const Case cases[] = {
      {{"M05", "M30"}, "", {"Line 0: the file doesn't end with the post's footer (M05, M30)."}},
      {{"M05", "M30"}, "M30", {"Line 1: the file doesn't end with the post's footer (M05, M30)."}},
      {{"M05", "M30"}, "M30\nM05\n", {"Line 2: the torch turns off while it is already off.",
                                     "Line 2: the file doesn't end with the post's footer (M05, M30)."}},
      {{"M05", "M30"}, "G21\nM05\nm30 \n(done)\n; end\n\n", {"Line 2: the torch turns off while it is already off."}},
      {{"M05", "", "(end)", "M30"}, "M05\nM30", {"Line 1: the torch turns off while it is already off."}},
      {{"M05", "", "M30"}, "M30",
       {"Line 1: the file doesn't end with the post's footer (M05, , M30)."}},
      {{"G00 Z{safe_height}", "M30"}, "G00 Z25.4\nM30", {}},
      {{}, "", {}},
  };
  for (const Case& c : cases) {
    core::PostConfig post = mm_torch_post();
    post.heights = core::Heights::Program;  // the footer's own Z move is allowed
    post.footer = c.footer;
    EXPECT_EQ(messages(check_gcode_program(c.program, test_bed, post)), c.expected) << c.program;
  }

  // The tool states left on come in this order, before the footer.
  core::PostConfig post = mm_torch_post();
  post.footer = {"M30"};
  GcodeChecker checker = new_gcode_checker(test_bed, post, MillLimits{10, 1, 5});
  checker.torch_on = checker.marker_on = checker.spindle_on = true;
  checker.tilt = 3;
  EXPECT_EQ(messages(check_gcode(checker, "G21\n")),
            (Messages{"Line 1: the torch is still on at the end of the file.",
                      "Line 1: the head is still tilted at the end of the file.",
                      "Line 1: the marker is still on at the end of the file.",
                      "Line 1: the spindle is still on at the end of the file.",
                      "Line 1: the file doesn't end with the post's footer (M30)."}));
}

// A tool code may hold a comment; the line read back never does, so the
// codes are compared without theirs.
TEST(GcodeCheck, ToolCodeWithComment) {
  core::PostConfig post = mm_torch_post();
  post.header = {"G21", "G90"};
  post.torch_on = "M03 (torch)";
  post.footer = {"M30"};
  const char* program = "G21\nG90\nG00 X10 Y10\nM03 (torch)\nM05\nM30\n";
  EXPECT_EQ(messages(check_gcode_program(program, test_bed, post)), Messages{});
  // A code whose comment is broken is compared as written.
  post.torch_on = "M03 (torch";
  // With its comment left open the post's code stays "M03 (torch", which the plain M03 doesn't
  // equal. That line is then foreign and the torch stays off, so the M05 is reported as well.
  EXPECT_EQ(messages(check_gcode_program("G21\nG90\nG00 X10 Y10\nM03\nM05\nM30", test_bed, post)),
            (Messages{"Line 4: M words aren't expected here.",
                      "Line 5: the torch turns off while it is already off."}));
}

// A letter twice or two move codes on one line: the line is reported once per
// conflict and its move is not judged further (no bed or arc findings).
TEST(GcodeCheck, ConflictingWordsOnOneLine) {
  struct Case {
    const char* program;
    Messages expected;
  };
  // Repeats are reported in the order they are met: in I5 J0 J1 I2 the second J comes before the
  // second I. Equal values don't excuse a repeat, as F100 F100 shows, and two motion codes are
  // named in the order written.
  const Case cases[] = {
      {"G01 X5000 X10 Y10 F100",
       {"Line 1: X is given twice on one line; controllers differ on which one they use."}},
      {"G02 X30 Y10 I5 J0 J1 I2 F100",
       {"Line 1: J is given twice on one line; controllers differ on which one they use.",
        "Line 1: I is given twice on one line; controllers differ on which one they use."}},
      {"G01 G00 X5000 Y1 F100",
       {"Line 1: a line gives two motion codes (G1 and G0); controllers differ on which one they use."}},
      {"G01 X20 Y10 F100 F100", {"Line 1: F is given twice on one line; controllers differ on which one they use."}},
  };
  const core::PostConfig post = mm_torch_post();
  for (const Case& c : cases) {
    GcodeChecker checker = new_gcode_checker(test_bed, post, std::nullopt);
    // Stands for the G21, G90 and first move of a full program, so the conflict is what is left to
    // report.
    checker.position = kernel::P{10, 10};
    checker.units = core::WorkUnits::mm;
    checker.absolute_set = true;
    EXPECT_EQ(messages(check_gcode(checker, c.program)), c.expected) << c.program;
  }
}

// With the preset's feed known, a cut more than 20 % faster is refused once
// per F, in the file's units; moves with the torch off are not cuts.
TEST(GcodeCheck, CutFeedAgainstThePreset) {
  struct Case {
    const char* name;
    core::WorkUnits units;
    const char* program;
    Messages expected;
  };
  // Shared by the cases that cut at F3050. The limit is 2540 x 1.2 = 3048, so F3048 passes and
  // F3050 doesn't.
  const char* over = "the cut feed of 3050 mm/min is more than 20 % above the preset's 2540 mm/min.";
  const Case cases[] = {
      {"20 % above", core::WorkUnits::mm, "G21\nG90\nG00 X1 Y1\nM03\nG01 X5 Y1 F3048\nM05", {}},
      {"more than 20 % above, once per F", core::WorkUnits::mm,
       "G21\nG90\nG00 X1 Y1\nM03\nG01 X5 Y1 F3050\nG01 X6 Y1\nM05", {fmt::format("Line 5: {}", over)}},
      {"a new F is judged again", core::WorkUnits::mm,
       "G21\nG90\nG00 X1 Y1\nM03\nG01 X5 Y1 F3050\nG01 X6 Y1 F2540\nG01 X7 Y1 F3050\nM05",
       {fmt::format("Line 5: {}", over), fmt::format("Line 7: {}", over)}},
      {"inches", core::WorkUnits::in, "G20\nG90\nG00 X1 Y1\nM03\nG01 X5 Y1 F1000\nM05",
       {"Line 5: the cut feed of 25400 mm/min is more than 20 % above the preset's 2540 mm/min."}},
      {"torch off", core::WorkUnits::mm, "G21\nG90\nG00 X1 Y1\nG01 X5 Y1 F9000", {}},
  };
  for (const Case& c : cases) {
    core::PostConfig post = mm_torch_post();
    post.units = c.units;
    const kernel::Rect bed{{0, 0}, {1000, 500}};
    EXPECT_EQ(messages(check_gcode(c.program, bed, post, std::nullopt, 2540.0)), c.expected) << c.name;
    // The same programs without the preset's feed give no findings, so the limit hangs on the last
    // argument alone.
    EXPECT_EQ(messages(check_gcode(c.program, bed, post, std::nullopt)), Messages{}) << c.name << ": no preset";
  }
}

// One M03 tells the two checks apart: without mill limits it is the torch, refused for want of a
// position and so not on at the end; with them it is the spindle, which starts without a move and
// is left running.
TEST(GcodeCheck, DispatchOnMillLimits) {
  const core::PostConfig post = mm_torch_post();
  const kernel::Rect rect{{0, 0}, {1000, 500}};
  EXPECT_EQ(messages(check_gcode("M03", rect, post, std::nullopt)),
            Messages{"Line 1: the torch turns on before any move."});
  EXPECT_EQ(messages(check_gcode("M03", rect, post, MillLimits{18, 0.3, 5})),
            Messages{"Line 1: the spindle is still on at the end of the file."});
}

}  // namespace
}  // namespace torvane::post
