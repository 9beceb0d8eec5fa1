/*
 * Runs short G-code programs through the checker and compares the problems it reports, by line
 * number and full wording, with a list written out by hand. Small functions change a basic torch
 * post, `run` gives that post and the program to a fresh checker, and the table in `Moves` pairs
 * each program with its messages. `BedPoint` skips the program and passes points straight to the
 * bed check on one shared checker, so its problem count grows from step to step. The last test
 * sends a long run of moves to show which reports come once per program.
 */
#include "post/gcode_motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "post/gcode_check.hpp"
#include "post/tests/test_posts.hpp"

namespace torvane::post {
namespace {

using testing::Messages;
using testing::messages;
using testing::test_bed;
// The mill cases work out to stock 18 mm thick, a cut that may go 0.3 mm past it, and a 5 mm
// clearance above it. The lowest allowed Z is therefore -(18 + 0.3) = -18.30 mm from the stock's
// top, the figure the messages quote.
const MillLimits stock{18.0, 0.3, 5.0};

// An mm torch post with controller heights that sets G21 and G90 in its header.
core::PostConfig torch_post() {
  core::PostConfig post = testing::mm_torch_post();
  // Replaces the header instead of adding to it, so functions that push further header lines must
  // run after this one. The height functions rely on that order.
  post.header = {"G21", "G90"};
  return post;
}

// Lets a program move Z on a torch post. Z moves are accepted only when they come from the post's
// own lines, so the safe and pierce heights are added as templates here. The templates admit the
// line but don't fix its number: programs below write Z0.5 or Z0.01 through them, and the checker
// then judges the height itself.
void program_heights(core::PostConfig& p) {
  p.heights = core::Heights::Program;
  // Rapids are held to this height: the case that drops to Z0.5 and then moves in X is refused as
  // 0.50 mm over the plate, below 15.00 mm.
  p.safe_height_mm = 15.0;
  p.header.push_back("G00 Z{safe_height}");
  p.before_pierce = {"G00 Z{pierce_height}"};
}

void bevel_head(core::PostConfig& p) {
  // The head must be set before its limit can be written through the optional.
  p.bevel = core::BevelHead{};
  // The limit holds for both signs with a little slack: A45.01 passes while A-50 is refused. The
  // slack is under 0.05°, since a case with a 38.2° limit refuses 38.25°.
  p.bevel->max_tilt_deg = 45.0;
}

// With the table as zero, the top of the 18 mm stock is at Z18. Z23 is then exactly the 5 mm
// clearance, Z21 leaves only 3 mm, and Z-0.5 lies 18.5 mm below the top, past the -18.30 mm
// bottom.
void table_zero(core::PostConfig& p) { p.z_zero = core::ZZero::Table; }

// What one check leaves behind: the problems, and the checker's last known position and height.
// Both are optional because a machine move such as G53 or G28 makes the checker forget where it
// is.
struct Outcome {
  std::vector<geometry::Issue> issues;
  std::optional<kernel::P> position;
  std::optional<double> z;
};

// Builds a new checker for each program, so no position, height or once-only report carries over.
// Without `mill` the heights are judged against the plate as for a torch; with it they are judged
// against the stock.
Outcome run(const core::PostConfig& post, std::optional<MillLimits> mill, const BedRect& b, const std::string& program) {
  GcodeChecker checker = new_gcode_checker(b, post, mill);
  Outcome r;
  r.issues = check_gcode(checker, program);
  // Read after the whole program is checked, so this is where the last line leaves the torch, in
  // mm even for an inch file: X1 Y1 under G20 gives (25.4, 25.4).
  r.position = checker.position;
  r.z = checker.z;
  return r;
}

// Each row starts from the same torch post, applies its own edit and must produce exactly the
// listed messages in order. An unexpected extra report fails a row just as a missing one does, so
// a new check in the checker can affect rows written for something else.
TEST(GcodeMotion, Moves) {
  struct Case {
    const char* name;
    std::function<void(core::PostConfig&)> edit_post;
    // Passes the `stock` limits when true. The post stays a torch post even then; the limits alone
    // bring in the stock, clearance and spindle checks.
    bool mill;
    BedRect bed;
    const char* program;
    // An empty list means the program must pass without any report.
    Messages expected;
    // Left out, the position isn't compared at all, so a row can't use this field to demand that
    // the position is unknown.
    std::optional<kernel::P> position = std::nullopt;  // checked when given
  };
  const auto none = [](core::PostConfig&) {};
  // Tilting and programmed heights together, for the row that runs a whole tilted cut: safe
  // height, pierce height, torch on, tilt out and back to level.
  const auto bevel_program = [](core::PostConfig& p) {
    bevel_head(p);
    program_heights(p);
  };
  // A bed only 1 mm deep on either side of Y0. Arcs between points on Y0 have both ends inside, so
  // only the path between them can leave: a half circle of radius 5 around (5, 0) reaches Y5
  // clockwise and Y-5 counterclockwise. This shows that the turn direction is followed, not just
  // the end points.
  const BedRect strip{0.0, -1.0, 10.0, 1.0};
  // Many rows sit just beside a limit. For the radii, the centre is (110, 100) and the start
  // radius 10: an end at X120.02 is 0.02 mm off and refused, one at X120.009 is within 0.01 and
  // passes. The 270 degree arc runs clockwise from below its centre (10, 10) to its right, the
  // long way round. In the absolute case, I6 means X6 and gives radius 4 on both ends; read from
  // the start it would give 6 and 2. A tilted cut of 0.05 mm counts as not moving.
  const Case cases[] = {
      {"writer rapid after the header", program_heights, false, test_bed, "G21\nG90\nG00 Z15.0\nG00 X10 Y10", {}},
      {"cut before any feed, reported once", program_heights, false, test_bed,
       "G21\nG90\nG00 Z15.0\nG00 X10 Y10\nG01 X20 Y10\nG01 X30 Y10",
       {"Line 5: a cut move comes before any feed rate (F)."}},
      {"first move needs X and Y", none, false, test_bed, "G21\nG90\nG00 X5",
       {"Line 3: the first move needs both X and Y."}},
      {"a missing coordinate is kept", none, false, test_bed, "G21\nG90\nG00 X5 Y5\nG00 X7", {}, kernel::P{7, 5}},
      {"inch file", [](core::PostConfig& p) { p.units = core::WorkUnits::in; p.header = {"G20", "G90"}; }, false,
       BedRect{0, 0, 20, 20}, "G20\nG90\nG00 X1 Y1",
       {"Line 3: the torch goes to (25.4, 25.4) mm, outside the 20 x 20 mm bed. Move the parts, or check the bed "
        "size in Settings."},
       kernel::P{25.4, 25.4}},
      {"clockwise half circle passes over", none, false, strip, "G21\nG90\nG00 X0 Y0\nG02 X10 Y0 I5 J0 F100",
       {"Line 4: the torch goes to (5.0, 5.0) mm, outside the 10 x 2 mm bed. Move the parts, or check the bed size "
        "in Settings."}},
      {"counter-clockwise half circle passes under", none, false, strip,
       "G21\nG90\nG00 X0 Y0\nG03 X10 Y0 I5 J0 F100",
       {"Line 4: the torch goes to (5.0, -5.0) mm, outside the 10 x 2 mm bed. Move the parts, or check the bed size "
        "in Settings."}},
      {"absolute arc centres", [](core::PostConfig& p) { p.arc_center = core::ArcCenter::Absolute; }, false, strip,
       "G21\nG90\nG00 X2 Y0\nG02 X10 Y0 I6 J0 F100",
       {"Line 4: the torch goes to (6.0, 4.0) mm, outside the 10 x 2 mm bed. Move the parts, or check the bed size "
        "in Settings."}},
      {"radii differ", none, false, test_bed, "G21\nG90\nG00 X100 Y100\nG02 X120.02 Y100 I10 J0 F100",
       {"Line 4: the arc's radius is 10.0000 mm from its start but 10.0200 mm from its end."}},
      {"radii within 0.01", none, false, test_bed, "G21\nG90\nG00 X100 Y100\nG02 X120.009 Y100 I10 J0 F100", {}},
      {"arc over 200 degrees", none, false, test_bed, "G21\nG90\nG00 X10 Y0\nG02 X20 Y10 I0 J10 F100",
       {"Line 4: the arc turns 270 degrees. Torvane never writes arcs over 180 degrees, so this would likely cut a "
        "nearly full circle."}},
      {"arc ends where it starts", none, false, test_bed, "G21\nG90\nG00 X10 Y10\nG03 X10 Y10 I5 J0 F100",
       {"Line 4: an arc starts and ends at the same point, which controllers cut as a full circle."}},
      {"arc without J", none, false, test_bed, "G21\nG90\nG00 X10 Y10\nG03 X20 Y10 I5 F100",
       {"Line 4: an arc needs both I and J."}},
      {"centre without an end point", none, false, test_bed, "G21\nG90\nG00 X10 Y10\nG03 I5 J0 F100",
       {"Line 4: an arc center (I or J) comes without an end point."}},
      {"position without a move code", none, false, test_bed, "G21\nG90\nX10 Y10",
       {"Line 3: a position comes without a move code (G0 to G3)."}},
      {"cut as the first move", none, false, test_bed, "G21\nG90\nG01 X10 Y10 F100",
       {"Line 3: a cut move comes before any start position."}},
      {"rapid with the torch on", none, false, test_bed, "G21\nG90\nG00 X10 Y10\nM03\nG00 X20 Y10\nM05",
       {"Line 5: a rapid move (G0) while the torch is on."}},
      {"packed words", none, false, test_bed, "G21\nG90\nG0X5Y5\nM03\nG01X5000Y5F100\nM05",
       {"Line 5: the torch goes to (5000.0, 5.0) mm, outside the 1000 x 500 mm bed. Move the parts, or check the "
        "bed size in Settings."}},
      {"points on the bed's edges", none, false, test_bed, "G21\nG90\nG00 X0 Y0\nG00 X1000 Y500\nG00 X1000 Y0", {}},
      {"G92 shifts X and Y", [](core::PostConfig& p) { p.header.push_back("G92 X0 Y0"); p.footer = {"G92.1"}; },
       false, test_bed, "G21\nG90\nG00 X5 Y5\nG92 X0 Y0\nG92.1",
       {"Line 4: G92 or G10 shifts X or Y, so Torvane can't check the parts against the bed. Remove the X and Y "
        "words from that line."},
       kernel::P{5, 5}},
      {"machine move forgets the position", [](core::PostConfig& p) { p.after_cut = {"G53 G00 X0 Y0"}; }, false, test_bed,
       "G21\nG90\nG00 X5 Y5\nG53 G00 X0 Y0\nG00 X7", {"Line 5: the first move needs both X and Y."}},

      // Heights of a torch post.
      {"controller post and Z", none, false, test_bed, "G21\nG90\nG00 Z5",
       {"Line 3: the file moves Z, but this post leaves every torch height to the controller."}},
      {"foreign Z", program_heights, false, test_bed, "G21\nG90\nG00 Z15.0\nG00Z-5",
       {"Line 4: Z moves come only from the post's own lines; Torvane's cuts move in X and Y."}},
      {"own Z below the plate", program_heights, false, test_bed, "G21\nG90\nG00 Z-0.02",
       {"Line 3: Z goes below the plate."}},
      {"rapid below the safe height", program_heights, false, test_bed,
       "G21\nG90\nG00 Z15.0\nG00 X5 Y5\nG00 Z0.5\nG00 X10 Y10",
       {"Line 6: a rapid move with the torch 0.50 mm over the plate, below the 15.00 mm safe height."}},
      {"cut on the plate", program_heights, false, test_bed,
       "G21\nG90\nG00 Z15.0\nG00 X5 Y5\nG00 Z3.8\nM03\nG00 Z0.01\nG01 X10 Y10 F100\nG01 X20 Y10\nM05",
       {"Line 8: a cut move with the torch at or below the plate.",
        "Line 9: a cut move with the torch at or below the plate."}},
      {"moves before the height is set, reported once", program_heights, false, test_bed,
       "G21\nG90\nG00 X5 Y5\nG00 X6 Y6",
       {"Line 3: the torch moves before the file sets its height. Start the header with a move to the safe "
        "height."}},
      {"machine move forgets the height", [](core::PostConfig& p) { program_heights(p); p.after_cut = {"G28"}; }, false,
       test_bed, "G21\nG90\nG00 Z15.0\nG28\nG00 X5 Y5",
       {"Line 5: the torch moves before the file sets its height. Start the header with a move to the safe "
        "height."}},
      {"G92 sets the height",
       [](core::PostConfig& p) {
         program_heights(p);
         // The program sets its height by this line alone, without a Z move, and the rapid after
         // it passes because G92 Z15.0 counts as standing at the safe height.
         p.header.push_back("G92 Z{safe_height}");
         // The cancel keeps the row free of the report that G92 is left in force, which the row
         // without this footer expects.
         p.footer = {"G92.1"};
       },
       false, test_bed, "G21\nG90\nG92 Z15.0\nG00 X5 Y5\nG92.1", {}},
      {"G92 without an axis",
       [](core::PostConfig& p) {
         // The same post as in the row above, so the bare G92 is the only thing left to report.
         program_heights(p);
         p.header.push_back("G92 Z{safe_height}");
         p.footer = {"G92.1"};
       },
       false, test_bed, "G21\nG90\nG92\nG92.1", {"Line 3: G92 gives no axis to set, and controllers refuse it without one."}},
      {"G92 left in force", [](core::PostConfig& p) { program_heights(p); p.header.push_back("G92 Z{safe_height}"); },
       false, test_bed, "G21\nG90\nG92 Z15.0\nG00 X5 Y5",
       {"Line 4: the file sets Z with G92 (line 3) and doesn't cancel it with G92.1 before it ends, so the next "
        "program would run off that offset."}},

      // Heights of a mill: the stock's top sits at Z 18 with the table as zero.
      {"mill: below the bottom of the cut", table_zero, true, test_bed, "G21\nG90\nM03\nG00 Z23\nG00 X10 Y10\nG01 Z-0.5 F100\nM05",
       {"Line 6: Z goes to -18.50 mm, below the -18.30 mm bottom of the cut."}},
      {"mill: through by the cut past", table_zero, true, test_bed,
       "G21\nG90\nM03\nG00 Z23\nG00 X10 Y10\nG01 Z-0.3 F100\nG01 X20\nG00 Z23\nM05", {}},
      {"mill: rapid into the stock", table_zero, true, test_bed, "G21\nG90\nM03\nG00 Z23\nG00 X10 Y10\nG00 Z17.5\nM05",
       {"Line 6: a rapid move (G0) down into the stock."}},
      {"mill: rapid below the clearance", table_zero, true, test_bed,
       "G21\nG90\nM03\nG00 Z21\nG00 X10 Y10\nM05",
       {"Line 5: a rapid move with the tool 3.00 mm over the stock, below the 5.00 mm clearance."}},
      {"mill: stock top as zero", none, true, test_bed, "G21\nG90\nM03\nG00 Z5\nG00 X10 Y10\nG01 Z-18 F100\nM05", {}},
      {"mill: no height yet", none, true, test_bed, "G21\nG90\nG00 X10 Y10\nG01 X20 Y10 F100\nG01 X30 Y10",
       {"Line 3: the tool moves before the file sets its height. Start with a move to the clearance height.",
        "Line 4: a cut move with the spindle off."}},
      {"mill: into the stock with the spindle off, reported once", none, true, test_bed,
       "G21\nG90\nG00 Z5\nG00 X10 Y10\nG01 Z-1 F100\nG01 X20 Y10\nG01 Z-2",
       {"Line 5: the tool goes into the stock with the spindle off."}},

      // Tilt.
      {"tilt along a move with the torch off", bevel_head, false, test_bed, "G21\nG90\nG00 X10 Y10\nG01 A15\nG00 A0",
       {"Line 4: the head tilts along a move with the torch off."}},
      {"tilt past the largest", bevel_head, false, test_bed,
       "G21\nG90\nG00 X10 Y10\nM03\nG01 X20 Y10 A45.01 F100\nG01 X30 Y10 A-50\nG01 X40 Y10 A0\nM05",
       {"Line 6: the head tilts to -50°, past its largest tilt of 45°."}},
      {"tilt with plain decimals", [](core::PostConfig& p) { bevel_head(p); p.bevel->max_tilt_deg = 38.2; }, false,
       test_bed, "G21\nG90\nG00 X10 Y10\nM03\nG01 X20 Y10 A38.25 F100\nG01 X30 Y10 A0\nM05",
       {"Line 5: the head tilts to 38.25°, past its largest tilt of 38.2°."}},
      {"tilt during a rapid", bevel_head, false, test_bed, "G21\nG90\nG00 X10 Y10 A5\nG00 X20 Y10\nG00 A0",
       {"Line 3: the head tilts during a rapid move (G0).", "Line 4: a rapid move (G0) with the head tilted."}},
      {"tilt with G00 and the torch on", bevel_head, false, test_bed, "G21\nG90\nG00 X10 Y10\nM03\nG00 A5\nG01 A0\nM05",
       {"Line 5: the head tilts with G00 while the torch is on: Torvane tilts only along a cut."}},
      {"tilt without a move code", bevel_head, false, test_bed, "G21\nG90\nA5\nG00 A0",
       {"Line 3: a tilt (A) comes without a move code (G0 to G3)."}},
      {"tilt on a cut that doesn't move", bevel_head, false, test_bed,
       "G21\nG90\nG00 X10 Y10\nM03\nG01 X10.03 Y10.04 A5 F100\nG01 X20 Y10 A0\nM05",
       {"Line 5: the head tilts on a cut that doesn't move. Torvane tilts the head only along a cut that goes "
        "somewhere."}},
      {"tilt along a real cut", bevel_program, false, test_bed,
       "G21\nG90\nG00 Z15.0\nG00 X10 Y10\nG00 Z3.8\nM03\nG01 X20 Y10 A5 F100\nG01 X30 Y10 A0\nM05", {}},
  };
  for (const Case& c : cases) {
    // A fresh post for each row, since the edits append to its header and would otherwise pile up.
    core::PostConfig post = torch_post();
    c.edit_post(post);
    const Outcome r = run(post, c.mill ? std::optional<MillLimits>(stock) : std::nullopt, c.bed, c.program);
    // A failed comparison doesn't stop the loop, so the name is needed to tell which row it was.
    EXPECT_EQ(messages(r.issues), c.expected) << c.name;
    if (c.position) {
      EXPECT_EQ(r.position, c.position) << c.name;
    }
  }
}

TEST(GcodeMotion, BedPoint) {
  const core::PostConfig post = torch_post();
  // One checker serves the whole test, and the expected counts below depend on every call before
  // them.
  GcodeChecker checker = new_gcode_checker(test_bed, post, std::nullopt);
  check_bed_point(checker, 7, {1000.5, 20});
  check_bed_point(checker, 8, {1000, 500});
  // The bed's edges belong to the bed, and a negative zero counts as zero, not as a point left of
  // it.
  check_bed_point(checker, 9, {0, -0.0});
  // Stops the test here if the count is wrong, because the next line indexes the list.
  ASSERT_EQ(checker.issues.size(), 1u);
  const geometry::Issue& i = checker.issues[0];
  EXPECT_EQ(i.message,
            "Line 7: the torch goes to (1000.5, 20.0) mm, outside the 1000 x 500 mm bed. Move the parts, or check the "
            "bed size in Settings.");
  EXPECT_EQ(i.code, geometry::IssueCode::OutsideBed);
  EXPECT_EQ(i.severity, geometry::Severity::Error);
  // The issue carries the point itself as well as the text, where coordinates are rounded to one
  // decimal.
  EXPECT_EQ(i.at, (kernel::P{1000.5, 20}));

  // Comparisons with NaN are false, so a check that only asks whether a point is beyond an edge
  // would let it through. Each axis is tried alone, and both points must be refused.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  check_bed_point(checker, 10, {nan, 20});
  check_bed_point(checker, 11, {20, nan});
  ASSERT_EQ(checker.issues.size(), 3u);
  EXPECT_EQ(checker.issues[2].code, geometry::IssueCode::OutsideBed);

  // Bed problems count against the same limit.
  for (int n = 0; n < 60; ++n) check_bed_point(checker, 12, {-1, -1});
  // The 3 problems so far and 60 more make 63. The list stops at its limit and the other 13 are
  // only counted, which puts the limit at 50.
  EXPECT_EQ(checker.issues.size(), max_listed_problems);
  EXPECT_EQ(checker.more_problems, 13u);
}

// The units, absolute, feed, height and spindle reports come once per
// program however many moves follow.
TEST(GcodeMotion, OnceOnlyReports) {
  core::PostConfig post = torch_post();
  // Neither the post nor the first program sets units or absolute mode, so both reports fall on
  // the first move.
  post.header.clear();
  std::string program = "G00 X1 Y1\n";
  for (int n = 0; n < 20; ++n) program += "G01 X" + std::to_string(n + 2) + " Y1\n";
  EXPECT_EQ(messages(run(post, std::nullopt, test_bed, program).issues),
            (Messages{"Line 1: the units (G70 or G20, G71 or G21) aren't set before the first move.",
                      "Line 1: absolute positions (G90) aren't set before the first move.",
                      "Line 2: a cut move comes before any feed rate (F)."}));

  // Adds heights to the post whose header was just cleared. The two lines put before the program
  // settle units and mode and move each line number up by two; the height is still never set.
  program_heights(post);
  EXPECT_EQ(messages(run(post, std::nullopt, test_bed, "G21\nG90\n" + program).issues),
            (Messages{"Line 3: the torch moves before the file sets its height. Start the header with a move to the "
                      "safe height.",
                      "Line 4: a cut move comes before any feed rate (F)."}));

  // Starts from a new torch post because `post` now has programmed heights. With the height
  // unknown, the spindle report speaks of a cut move, not of going into the stock, and it comes
  // before the feed report for the same line.
  EXPECT_EQ(messages(run(torch_post(), stock, test_bed, "G21\nG90\n" + program).issues),
            (Messages{"Line 3: the tool moves before the file sets its height. Start with a move to the clearance "
                      "height.",
                      "Line 4: a cut move with the spindle off.", "Line 4: a cut move comes before any feed rate (F)."}));
}

}  // namespace
}  // namespace torvane::post
