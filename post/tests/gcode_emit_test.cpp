/*
 * Pins down the text that emit_sheet_gcode writes, line by line, and the messages it gives when it
 * refuses a toolpath or a post. Most tests start from one plasma post and one job, change a few
 * fields, wrap a short list of steps in a toolpath and compare the resulting lines with a literal
 * list. Helpers turn the program into lines and drop the parenthesised comments, so the state
 * tests look at code alone. Because the comparisons are exact, a change to number format, word
 * order or header comments in the writer shows up here in many places at once.
 */
#include "post/gcode_emit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/post/gcode_read.hpp"

namespace torvane::post {
namespace {

using cam::Arc;
using cam::Line;
using kernel::P;
using Ops = std::vector<cam::ToolpathOp>;
using Lines = std::vector<std::string>;

// The plasma post of the worked example.
core::PostConfig example_post() {
  // The base that the tests copy and edit. Paren comments matter beyond their look: code_lines
  // tells comments from code by the opening parenthesis. The line ending is left at its default,
  // which the worked example expects to be CRLF.
  core::PostConfig post;
  post.units = core::WorkUnits::mm;
  post.decimals = 3;
  post.arc_center = core::ArcCenter::Incremental;
  post.comment_style = core::CommentStyle::Paren;
  post.torch_on = "M03";
  post.torch_off = "M05";
  post.header = {"G21", "G90"};
  post.after_pierce = {"G04 P{pierce_delay_ms}"};
  post.footer = {"M30"};
  post.file_extension = "nc";
  return post;
}

// Changes the output units and nothing about the input: toolpath and job stay in millimetres, and
// the writer converts them. The header must change as well, since G20 is what tells the controller
// to read inches.
core::PostConfig inch_post() {
  core::PostConfig post = example_post();
  post.units = core::WorkUnits::in;
  post.decimals = 4;
  post.header = {"G20", "G90"};
  return post;
}

// The values are chosen to come out readable in both units: the sheet of 1219.2 x 2438.4 mm is 48
// x 96 in, and the pierce delay of 0.5 s fills {pierce_delay_ms} as 500.
core::PostJobInfo example_job() {
  core::PostJobInfo job;
  job.job_name = "Bracket";
  job.preset_name = "Mild steel 6 mm";
  job.material = "Mild steel";
  job.version = "1.0.22";
  job.process = core::Process::Plasma;
  job.thickness_mm = 6.0;
  job.cut_width_mm = 1.5;
  job.feed_mm_min = 2500.0;
  job.amps = 45;
  job.pierce_delay_s = 0.5;
  job.sheet_w_mm = 1219.2;
  job.sheet_l_mm = 2438.4;
  return job;
}

// The default time of 95.4 s is what gives "1 min 35 s" in the header comments.
cam::Toolpath toolpath(Ops ops, double est_time_s = 95.4) {
  cam::Toolpath t;
  t.ops = std::move(ops);
  t.stats.est_time_s = est_time_s;
  return t;
}

// The arc lists its end, its centre and whether it turns counterclockwise. From (60, 20) about
// (60, 30) to (70, 30) it is a quarter turn, so it becomes G03 with the centre offset I0 J10 from
// the start. The two cuts share one feed, so the arc's line has no F.
const Ops example_ops = {cam::Rapid{{10, 20}}, cam::Pierce{{10, 20}, {}},
                         cam::Cut{Line{{60, 20}}, 2500.0}, cam::Cut{Arc{{70, 30}, {60, 30}, true}, 2500.0},
                         cam::TorchOff{}};

// The ending follows the last line too, so a program that lacks its final line break doesn't
// match.
std::string joined(const Lines& lines, std::string_view eol) {
  std::string out;
  for (const std::string& l : lines) out += l + std::string(eol);
  return out;
}

// The program's lines (either ending).
Lines lines_of(const std::string& program) {
  // Each line is copied into a string of its own. The split gives views, and callers often pass a
  // temporary program that is gone once their statement ends.
  Lines out;
  for (std::string_view l : core::split_program_lines(program)) out.emplace_back(l);
  return out;
}

// The lines after the header comments (every line not starting with "(").
Lines code_lines(const std::string& program) {
  // Drops a line that starts with a parenthesis wherever it stands, not just at the top. Semicolon
  // comments would stay in, so tests with that style look at the whole text instead.
  Lines out;
  for (const std::string& l : lines_of(program)) {
    if (!l.starts_with("(")) out.push_back(l);
  }
  return out;
}

// For programs that must be written. A refusal is recorded with its message, and the empty string
// returned then lets the caller's own comparison go on.
std::string emit_ok(const core::PostConfig& post, const cam::Toolpath& t, const core::PostJobInfo& job) {
  auto r = emit_sheet_gcode(post, t, job);
  EXPECT_TRUE(r) << (r ? "" : fmt_emit_error(r.error()));
  return r ? *r : std::string();
}

TEST(GcodeEmit, WorkedExampleInBothUnits) {
  const Lines comments_mm = {"(Job: Bracket)",
                             "(Preset: Mild steel 6 mm)",
                             "(Material: Mild steel)",
                             "(Thickness: 6.0 mm)",
                             "(Amps: 45)",
                             "(Sheet: 1219.2 x 2438.4 mm)",
                             "(Kerf compensated: YES. Turn kerf compensation off on the controller)",
                             "(Estimated time: 1 min 35 s)",
                             "(Torvane 1.0.22)"};
  Lines mm = comments_mm;
  for (const char* l : {"G21", "G90", "G00 X10.0 Y20.0", "M03", "G04 P500", "G01 X60.0 Y20.0 F2500.0",
                        "G03 X70.0 Y30.0 I0.0 J10.0", "M05", "M30"}) {
    mm.push_back(l);
  }
  EXPECT_EQ(emit_ok(example_post(), toolpath(example_ops), example_job()), joined(mm, "\r\n"));

  // The header comments follow the post's units, but just the two with lengths differ: 6 / 25.4
  // gives 0.2362 in for the thickness, and the sheet becomes 48.0 x 96.0 in.
  Lines in = comments_mm;
  in[3] = "(Thickness: 0.2362 in)";
  in[5] = "(Sheet: 48.0 x 96.0 in)";
  // Coordinates have the post's four decimals, while the feed is written with two: 2500 / 25.4 =
  // 98.425 becomes F98.43. The dwell is a time, so P500 stays the same.
  for (const char* l : {"G20", "G90", "G00 X0.3937 Y0.7874", "M03", "G04 P500", "G01 X2.3622 Y0.7874 F98.43",
                        "G03 X2.7559 Y1.1811 I0.0 J0.3937", "M05", "M30"}) {
    in.push_back(l);
  }
  EXPECT_EQ(emit_ok(inch_post(), toolpath(example_ops), example_job()), joined(in, "\r\n"));

  // Nine code lines numbered in steps of 10 end at N90. The header comments take no number and use
  // none up, so G21 is N10 although nine comments stand before it.
  core::PostConfig numbered = example_post();
  numbered.line_numbers = 10;
  const Lines n = code_lines(emit_ok(numbered, toolpath(example_ops), example_job()));
  EXPECT_EQ(n.front(), "N10 G21");
  EXPECT_EQ(n.back(), "N90 M30");
  EXPECT_EQ(lines_of(emit_ok(numbered, toolpath(example_ops), example_job())).front(), "(Job: Bracket)");

  core::PostConfig semicolon = example_post();
  semicolon.comment_style = core::CommentStyle::Semicolon;
  semicolon.line_ending = core::LineEnding::Lf;
  const std::string s = emit_ok(semicolon, toolpath(example_ops), example_job());
  EXPECT_TRUE(s.starts_with("; Job: Bracket\n; Preset: Mild steel 6 mm\n")) << s;
  EXPECT_EQ(s.find('\r'), std::string::npos);
}

// Each case must be refused with exactly its message, as the user would read it. The last case
// also has a cut with no start point; expecting the quality message shows that the values a post
// needs are checked before the steps are walked.
TEST(GcodeEmit, Errors) {
  struct Case {
    const char* name;
    std::function<void(core::PostConfig&)> edit_post;
    std::function<void(core::PostJobInfo&)> edit_job;
    Ops ops;
    std::string expected;
  };
  const auto keep_post = [](core::PostConfig&) {};
  const auto keep_job = [](core::PostJobInfo&) {};
  // A complete bevel head. The case that needs an incomplete one starts from this and clears the
  // tilt direction, so that is the single setting its message can be about.
  const auto bevel_left = [](core::PostConfig& p) {
    p.bevel = core::BevelHead{};
    p.bevel->max_tilt_deg = 45.0;
    p.bevel->tilt_speed_deg_s = 30.0;
    p.bevel->positive_tilt = core::TiltSide::Left;
  };
  // Being step 0, this rapid gives the faulty step a start point and makes it step 1, the number
  // the messages below name.
  const cam::Rapid start{{10, 10}};
  // Shared by the NaN point and both bad feeds. A feed of 0.004 is above zero but would be written
  // as 0.0, so it is refused like a feed of 0.
  const std::string bad_1 = "Step 1 of the toolpath has a position that isn't a usable number.";
  // Also the answer to an arc that turns too far: 270° and a full circle are refused, while the
  // half turn in WriterState is written as G02.
  const std::string arc_1 =
      "Step 1 of the toolpath has an arc that can't be written exactly at this precision. Raise the post's "
      "decimals.";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // (10, 10) about (20, 10): a clockwise arc to (20, 0) turns 270°, to (30, 10) 180°.
  const Case cases[] = {
      {"cut first", keep_post, keep_job, {cam::Cut{Line{{5, 5}}, 1000.0}},
       "Step 0 of the toolpath cuts before any move sets a start point."},
      {"feed 0", keep_post, keep_job, {start, cam::Cut{Line{{20, 10}}, 0.0}}, bad_1},
      {"feed rounds to 0", keep_post, keep_job, {start, cam::Cut{Line{{20, 10}}, 0.004}}, bad_1},
      {"NaN point", keep_post, keep_job, {start, cam::Rapid{{nan, 1}}}, bad_1},
      {"270° arc", keep_post, keep_job, {start, cam::Cut{Arc{{20, 0}, {20, 10}, false}, 1000.0}}, arc_1},
      {"full circle", keep_post, keep_job, {start, cam::Cut{Arc{{10, 10}, {20, 10}, true}, 1000.0}}, arc_1},
      {"tilt without a bevel head", keep_post, keep_job, {start, cam::Tilt{10.0, 0.1}},
       "The post settings aren't valid: This toolpath tilts the head, but the machine has no bevel head. Turn "
       "the bevels off in Edit Part, or set up the bevel head in Settings > Machine."},
      {"bevel head without positive tilt",
       [&](core::PostConfig& p) {
         bevel_left(p);
         p.bevel->positive_tilt.reset();
       },
       keep_job, {start, cam::TiltCut{Line{{20, 10}}, 10.0, 1000.0}},
       "The post settings aren't valid: Set which way a positive A leans in Settings > Machine > Bevel Head, "
       "after cutting the bevel coupon."},
      {"mark without marker codes", keep_post, keep_job, {cam::MarkOn{{1, 1}}},
       "The post settings aren't valid: The toolpath marks lines, but this post has no marker codes."},
      {"quality in the footer, never reached", [](core::PostConfig& p) { p.footer.push_back("M101 Q{quality}"); },
       keep_job, {cam::Cut{Line{{5, 5}}, 1000.0}},
       "This post writes the waterjet quality into the file, but the preset has none. Set it in Settings > "
       "Presets."},
  };
  // Post and job are built afresh for each case, so no edit carries over to the next one.
  for (const Case& c : cases) {
    core::PostConfig post = example_post();
    c.edit_post(post);
    core::PostJobInfo job = example_job();
    c.edit_job(job);
    auto r = emit_sheet_gcode(post, toolpath(c.ops), job);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(fmt_emit_error(r.error()), c.expected) << c.name;
  }

  // Several settings are wrong at once, so the test checks the kind of error and how its text
  // begins, not which setting is named first. The toolpath is empty, which leaves the post as the
  // sole cause.
  core::PostConfig broken = example_post();
  broken.decimals = 9;
  broken.file_extension = "";
  broken.torch_on = "";
  auto r = emit_sheet_gcode(broken, toolpath({}), example_job());
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<EmitError::Invalid>());
  EXPECT_TRUE(fmt_emit_error(r.error()).starts_with("The post settings aren't valid: ")) << fmt_emit_error(r.error());
}


// Code lines (comments left out) for each state rule of the writer.
TEST(GcodeEmit, WriterState) {
  // The writer remembers the position, height, feed and tilt it last wrote and leaves out what
  // hasn't changed. Each case gives a short list of steps and the full code expected, so a word
  // too many fails as surely as one missing.
  struct Case {
    const char* name;
    std::function<void(core::PostConfig&)> edit_post;
    Ops ops;
    Lines expected;
  };
  const auto keep = [](core::PostConfig&) {};
  const auto every_feed = [](core::PostConfig& p) { p.feed_on_every_cut_line = true; };
  // With positive A leaning right, the sign is turned round: a tilt of 30 is written as A-30.0. A
  // tilt of 0 at the start writes nothing, because the head already counts as upright.
  const auto right_tilt = [](core::PostConfig& p) {
    p.bevel = core::BevelHead{};
    p.bevel->max_tilt_deg = 45.0;
    p.bevel->tilt_speed_deg_s = 30.0;
    p.bevel->positive_tilt = core::TiltSide::Right;
  };
  // Puts a Z word in the section before the pierce. The writer can't count on its remembered
  // height after that, so the second RapidZ to 5 is written again; with a plain dwell in the
  // section it is left out.
  const auto pierce_height_line = [](core::PostConfig& p) {
    p.heights = core::Heights::Program;
    p.safe_height_mm = 10.0;
    p.before_pierce = {"G00 Z{pierce_height}"};
  };
  // For the chord limit. The arcs have chords of 0.03 mm and 0.10 mm, so the first becomes G01 and
  // the second stays G02. A limit read as 0.05 in, or 1.27 mm, would turn both into lines.
  const auto in_units = [](core::PostConfig& p) {
    p.units = core::WorkUnits::in;
    p.decimals = 4;
    p.header = {"G20", "G90"};
  };
  const cam::Rapid r10{{10, 10}};
  const cam::Pierce p10{{10, 10}, {}};
  const Case cases[] = {
      {"empty toolpath", keep, {}, {"G21", "G90", "M30"}},
      {"two rapids to one point, a pierce there", keep,
       {cam::Rapid{{10, 20}}, cam::Rapid{{10, 20}}, cam::Pierce{{10, 20}, {}}, cam::TorchOff{}},
       {"G21", "G90", "G00 X10.0 Y20.0", "M03", "G04 P500", "M05", "M30"}},
      {"a header line with X and Y forgets the position", [](core::PostConfig& p) { p.header.push_back("G00 X0 Y0"); },
       {cam::Rapid{{0, 0}}}, {"G21", "G90", "G00 X0 Y0", "G00 X0.0 Y0.0", "M30"}},
      {"a section Z forgets the height", pierce_height_line,
       {r10, cam::RapidZ{5.0}, p10, cam::RapidZ{5.0}, cam::TorchOff{}},
       {"G21", "G90", "G00 X10.0 Y10.0", "G00 Z5.0", "G00 Z3.8", "M03", "G04 P500", "G00 Z5.0", "M05", "M30"}},
      {"a dwell forgets nothing", keep, {r10, cam::RapidZ{5.0}, p10, cam::RapidZ{5.0}, cam::TorchOff{}},
       {"G21", "G90", "G00 X10.0 Y10.0", "G00 Z5.0", "M03", "G04 P500", "M05", "M30"}},
      {"one feed word per change", keep,
       {r10, p10, cam::Cut{Line{{20, 10}}, 1000.0}, cam::Cut{Line{{20, 20}}, 1000.0},
        cam::Cut{Line{{10, 20}}, 900.0}},
       {"G21", "G90", "G00 X10.0 Y10.0", "M03", "G04 P500", "G01 X20.0 Y10.0 F1000.0", "G01 X20.0 Y20.0",
        "G01 X10.0 Y20.0 F900.0", "M30"}},
      {"a feed on every cut line", every_feed,
       {r10, p10, cam::Cut{Line{{20, 10}}, 1000.0}, cam::Cut{Line{{20, 20}}, 1000.0}, cam::ZMove{-1.0, 300.0}},
       {"G21", "G90", "G00 X10.0 Y10.0", "M03", "G04 P500", "G01 X20.0 Y10.0 F1000.0", "G01 X20.0 Y20.0 F1000.0",
        "G01 Z-1.0 F300.0", "M30"}},
      {"a ZMove to the current height writes nothing and keeps the feed", keep,
       {r10, p10, cam::ZMove{-1.0, 300.0}, cam::ZMove{-1.0, 500.0}, cam::Cut{Line{{20, 10}}, 300.0}},
       {"G21", "G90", "G00 X10.0 Y10.0", "M03", "G04 P500", "G01 Z-1.0 F300.0", "G01 X20.0 Y10.0", "M30"}},
      {"a ramp in place writes X, Y, Z and F; one that changes nothing writes nothing", keep,
       {r10, p10, cam::Ramp{Line{{10, 10}}, -1.0, 400.0}, cam::Ramp{Line{{10, 10}}, -1.0, 400.0}},
       {"G21", "G90", "G00 X10.0 Y10.0", "M03", "G04 P500", "G01 X10.0 Y10.0 Z-1.0 F400.0", "M30"}},
      {"a 180° arc", keep, {r10, p10, cam::Cut{Arc{{30, 10}, {20, 10}, false}, 1000.0}},
       {"G21", "G90", "G00 X10.0 Y10.0", "M03", "G04 P500", "G02 X30.0 Y10.0 I10.0 J0.0 F1000.0", "M30"}},
      {"an arc with a chord below 0.05 mm", keep, {r10, p10, cam::Cut{Arc{{10.03, 10}, {10.015, 5}, false}, 1000.0}},
       {"G21", "G90", "G00 X10.0 Y10.0", "M03", "G04 P500", "G01 X10.03 Y10.0 F1000.0", "M30"}},
      {"the chord limit is 0.05 mm in inches too", in_units,
       {r10, p10, cam::Cut{Arc{{10.03, 10}, {10.015, 5}, false}, 1000.0},
        cam::Cut{Arc{{10.13, 10}, {10.08, 5}, false}, 1000.0}},
       {"G20", "G90", "G00 X0.3937 Y0.3937", "M03", "G04 P500", "G01 X0.3949 Y0.3937 F39.37",
        "G02 X0.3988 Y0.3937 I0.002 J-0.1968", "M30"}},
      {"tilts with a positive tilt to the right", right_tilt,
       {cam::Tilt{0.0, 0.0}, cam::Tilt{30.0, 1.0}, cam::Tilt{0.0, 1.0}},
       {"G21", "G90", "G00 A-30.0", "G00 A0.0", "M30"}},
      {"line numbers every 5", [](core::PostConfig& p) { p.line_numbers = 5; }, {}, {"N5 G21", "N10 G90", "N15 M30"}},
  };
  for (const Case& c : cases) {
    core::PostConfig post = example_post();
    c.edit_post(post);
    core::PostJobInfo job = example_job();
    // Fills {pierce_height} in the case whose post has that line, which is where its Z3.8 comes
    // from.
    job.pierce_height_mm = 3.8;
    EXPECT_EQ(code_lines(emit_ok(post, toolpath(c.ops), job)), c.expected) << c.name;
  }

  // With no comment style, both the header comments and a comment step in the toolpath vanish.
  // lines_of is used here because code_lines would hide a comment that slipped through.
  core::PostConfig silent = example_post();
  silent.comment_style = core::CommentStyle::None;
  EXPECT_EQ(lines_of(emit_ok(silent, toolpath({cam::Comment{"a note"}}), example_job())),
            (Lines{"G21", "G90", "M30"}));
  // Nine header comments and the three code lines G21, G90 and M30.
  EXPECT_EQ(lines_of(emit_ok(example_post(), toolpath({}), example_job())).size(), 12u);
}

TEST(GcodeEmit, MarkerCodes) {
  // Two marks, then a cut that needs a pierce, so the expected code shows both the change from one
  // mark to the next and the change back to cutting. The feed is the same throughout and appears
  // once.
  const Ops marks = {cam::Rapid{{10, 10}}, cam::MarkOn{{10, 10}}, cam::Cut{Line{{20, 10}}, 1000.0}, cam::MarkOff{},
                     cam::Rapid{{30, 10}}, cam::MarkOn{{30, 10}}, cam::Cut{Line{{40, 10}}, 1000.0}, cam::MarkOff{},
                     cam::Rapid{{50, 10}}, cam::Pierce{{50, 10}, {}}, cam::Cut{Line{{60, 10}}, 1000.0},
                     cam::TorchOff{}};
  // The marker uses the torch's own codes here, so the sections act as a switch for a whole run of
  // marks: M101 comes before the rapid to the first mark, and M102 after the last mark, before the
  // rapid to the pierce. A mark has no pierce dwell.
  core::PostConfig shared = example_post();
  shared.marker_on = "M03";
  shared.marker_off = "M05";
  shared.before_mark = {"M101"};
  shared.after_mark = {"M102"};
  EXPECT_EQ(code_lines(emit_ok(shared, toolpath(marks), example_job())),
            (Lines{"G21", "G90", "M101", "G00 X10.0 Y10.0", "M03", "G01 X20.0 Y10.0 F1000.0", "M05",
                   "G00 X30.0 Y10.0", "M03", "G01 X40.0 Y10.0", "M05", "M102", "G00 X50.0 Y10.0", "M03", "G04 P500",
                   "G01 X60.0 Y10.0", "M05", "M30"}));

  // With codes of its own, the marker is wrapped mark by mark: M101 follows the rapid, and M102
  // follows each M08.
  core::PostConfig own = shared;
  own.marker_on = "M07";
  own.marker_off = "M08";
  EXPECT_EQ(code_lines(emit_ok(own, toolpath(marks), example_job())),
            (Lines{"G21", "G90", "G00 X10.0 Y10.0", "M101", "M07", "G01 X20.0 Y10.0 F1000.0", "M08", "M102",
                   "G00 X30.0 Y10.0", "M101", "M07", "G01 X40.0 Y10.0", "M08", "M102", "G00 X50.0 Y10.0", "M03",
                   "G04 P500", "G01 X60.0 Y10.0", "M05", "M30"}));

  // Marks that end the program still put the marker back.
  const Ops last = {cam::Rapid{{10, 10}}, cam::MarkOn{{10, 10}}, cam::Cut{Line{{20, 10}}, 1000.0}, cam::MarkOff{}};
  // No pierce follows to bring the change back to cutting, so M102 must come out ahead of the
  // footer.
  EXPECT_EQ(code_lines(emit_ok(shared, toolpath(last), example_job())),
            (Lines{"G21", "G90", "M101", "G00 X10.0 Y10.0", "M03", "G01 X20.0 Y10.0 F1000.0", "M05", "M102",
                   "M30"}));
}

TEST(GcodeEmit, MillProgram) {
  // Z is measured from the table while the toolpath measures it from the top of the sheet, so the
  // 6 mm thickness is added to each height: -1 becomes Z5.0, -2 becomes Z4.0, and the safe height
  // of 5 becomes Z11.0.
  core::PostConfig post = example_post();
  post.z_zero = core::ZZero::Table;
  post.safe_height_mm = 5.0;
  // A valid mill post has no per-cut sections or marker codes; its torch
  // codes stay out of the program.
  post.header = {"G21", "G90", "G00 Z{safe_height}"};
  // Clears the dwell that the plasma post brings along, as a mill post may not have it.
  post.after_pierce = {};
  core::PostJobInfo job = example_job();
  job.process = core::Process::Mill;
  job.spindle_rpm = 18000;
  job.tool_diameter_mm = 6.35;
  // The pierce, torch and marker steps are there to show that they add no codes to a mill program.
  // MarkOn still moves the head, which gives the rapid to (30, 30).
  const Ops ops = {cam::Rapid{{10, 10}},  cam::Pierce{{10, 10}, {}},           cam::ZMove{-1.0, 300.0},
                   cam::Ramp{Line{{20, 10}}, -2.0, 400.0}, cam::Cut{Line{{20, 20}}, 1000.0}, cam::RapidZ{5.0},
                   cam::TorchOff{},       cam::MarkOn{{30, 30}},                cam::MarkOff{}};
  const std::string program = emit_ok(post, toolpath(ops), job);
  EXPECT_EQ(code_lines(program),
            (Lines{"G21", "G90", "G00 Z11.0", "G00 X10.0 Y10.0", "G01 Z5.0 F300.0", "G01 X20.0 Y10.0 Z4.0 F400.0",
                   "G01 X20.0 Y20.0 F1000.0", "G00 Z11.0", "G00 X30.0 Y30.0", "M30"}));
  // Looks at the six comments after job, preset, material and thickness. The job still holds the
  // plasma amps, but the tool and spindle lines take that place.
  const Lines all = lines_of(program);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.begin() + 10),
            (Lines{"(Tool: 6.35 mm end mill)", "(Spindle: 18000 rpm)", "(Sheet: 1219.2 x 2438.4 mm)",
                   "(Z zero: the table)", "(Tool compensated: YES. Leave cutter compensation off on the controller)",
                   "(Estimated time: 1 min 35 s)"}));
}

TEST(GcodeEmit, HeaderComments) {
  struct Time {
    double secs;
    const char* text;
  };
  // The time is rounded to whole seconds before it is split, so 59.5 s reads "1 min 0 s" and not
  // "60 s". From one hour on the seconds are dropped: 7325 s is 2 h 2 min 5 s and reads "2 h 2
  // min". NaN and negative times read "unknown".
  for (const Time& t : {Time{0, "0 s"}, Time{59.5, "1 min 0 s"}, Time{3599.4, "59 min 59 s"},
                        Time{3600, "1 h 0 min"}, Time{7325, "2 h 2 min"},
                        Time{std::numeric_limits<double>::quiet_NaN(), "unknown"}, Time{-1, "unknown"}}) {
    EXPECT_EQ(estimated_time_text(t.secs), t.text) << t.secs;
  }
  core::PostJobInfo job = example_job();
  job.sheet_number = core::SheetNumber{2, 3};
  // A parenthesis inside the note would end the comment early, and a line break would put the rest
  // on a line of its own as code, so they become brackets and a space. The note takes index 2 and
  // moves the later comments down by one.
  job.note = "Cut (slowly)\ndeburr";
  const Lines lines = lines_of(emit_ok(example_post(), toolpath({}, 7325), job));
  EXPECT_EQ(lines[2], "(Cut [slowly] deburr)");
  EXPECT_EQ(lines[6], "(Sheet 2 of 3: 1219.2 x 2438.4 mm)");
  EXPECT_EQ(lines[8], "(Estimated time: 2 h 2 min)");
  // The ends are trimmed, the semicolon becomes a comma and the tab a space. The two bytes C3 A9
  // are one character and give one question mark; C2 85 is a control character and gives a space.
  EXPECT_EQ(sanitize_comment_text(" a;b\t\xC3\xA9\xC2\x85z "), "a,b ? z");

  struct Process {
    core::Process process;
    std::function<void(core::PostJobInfo&)> edit;
    std::string line;
  };
  // 80.25 lies exactly between two one-decimal values and comes out as the even one, 80.2.
  const Process processes[] = {
      {core::Process::Laser, [](core::PostJobInfo& j) { j.power_percent = 80.25; }, "(Power: 80.2 %)"},
      {core::Process::Waterjet, [](core::PostJobInfo& j) { j.quality = 3; }, "(Quality: Q3)"},
  };
  // Index 4 is where the amps stand for plasma; each process puts its own setting there.
  for (const Process& p : processes) {
    core::PostJobInfo j = example_job();
    j.process = p.process;
    p.edit(j);
    EXPECT_EQ(lines_of(emit_ok(example_post(), toolpath({}), j))[4], p.line);
  }
}

// A post line's own address words make the writer forget what they set,
// packed or not.
TEST(GcodeEmit, SectionLinesForgetWhatTheirWordsSet) {
  // The flags stand for position, height and feed, in that order. X or Y alone is enough to forget
  // the position, lower case counts as well, and words inside a parenthesised comment don't.
  struct Case {
    const char* line;
    SectionForgets forgets;
  };
  for (const Case& c : {Case{"G00X0Y0", {true, false, false}}, Case{"G00Z5", {false, true, false}},
                        Case{"G01F500", {false, false, true}}, Case{"g01 f500", {false, false, true}},
                        Case{"G04 P500 (X1 Z2)", {}}, Case{"M03", {}}, Case{"G00 Y2 Z1 F3", {true, true, true}}}) {
    EXPECT_EQ(section_line_forgets(c.line), c.forgets) << c.line;
  }
  // A packed F in the section after the pierce: the next cut states its feed again.
  core::PostConfig post = example_post();
  // F500 changes the controller's feed behind the writer's back. The second cut has the same 1000
  // as the first, so without forgetting, its F would be left out and it would run at 500.
  post.after_pierce = {"G04 P{pierce_delay_ms}", "G01F500"};
  const Ops ops = {cam::Rapid{{10, 10}}, cam::Pierce{{10, 10}, {}}, cam::Cut{Line{{20, 10}}, 1000.0},
                   cam::TorchOff{},      cam::Rapid{{30, 10}},      cam::Pierce{{30, 10}, {}},
                   cam::Cut{Line{{40, 10}}, 1000.0}, cam::TorchOff{}};
  const Lines lines = code_lines(emit_ok(post, toolpath(ops), example_job()));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "G01 X40.0 Y10.0 F1000.0"), 1) << ::testing::PrintToString(lines);
}

// Arcs that turn too far are refused, also when they end where they start or
// are too short to be written as arcs.
TEST(GcodeEmit, ArcsThatTurnTooFarAreRefusedAtTheirStep) {
  const double deg = std::numbers::pi / 180.0;
  // The angle goes straight into cos and sin, so it must be in radians, and the caller multiplies
  // by deg. Each arc starts at angle 0, to the right of the centre, and turns counterclockwise, so
  // the end angle is also the sweep.
  auto arc_from = [](P center, double r, double to_deg) {
    return cam::Cut{Arc{{center.x + r * std::cos(to_deg), center.y + r * std::sin(to_deg)}, center, true}, 1000.0};
  };
  const P c{20, 20};
  // A chord is 2 r sin(sweep / 2), solved here for r. For 359° the half angle is 179.5°, whose
  // sine equals that of 0.5°, giving a radius of about 1.146 mm; for 10° it is about 0.115 mm.
  const double r_359 = 0.02 / (2 * std::sin(0.5 * deg));
  const double r_10 = 0.02 / (2 * std::sin(5 * deg));
  struct Case {
    const char* name;
    double r;
    double sweep_deg;
    bool refused;
  };
  // The 0.02 mm chords are below the 0.05 mm limit for writing an arc. The 359° case must still be
  // refused: as a line it would be a tiny step in place of almost a whole circle.
  for (const Case& k : {Case{"full circle", 10.0, 360.0, true}, Case{"359° with a 0.02 mm chord", r_359, 359.0, true},
                        Case{"10° with a 0.02 mm chord", r_10, 10.0, false}}) {
    const Ops ops = {cam::Rapid{{c.x + k.r, c.y}}, cam::Pierce{{c.x + k.r, c.y}, {}},
                     arc_from(c, k.r, k.sweep_deg * deg), cam::TorchOff{}};
    auto r = emit_sheet_gcode(example_post(), toolpath(ops), example_job());
    if (k.refused) {
      ASSERT_FALSE(r) << k.name;
      // The rapid is step 0 and the pierce step 1, so the arc is step 2.
      EXPECT_EQ(r.error().get<EmitError::ArcPrecision>()->step, 2u) << k.name;
    } else {
      ASSERT_TRUE(r) << k.name;
      // The short 10° arc is accepted and written as a straight line.
      EXPECT_NE(r->find("\r\nG01 X"), std::string::npos) << *r;
    }
  }
}

}  // namespace
}  // namespace torvane::post
