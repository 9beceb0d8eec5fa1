// The generate driver over small jobs: the error order, blocked sheets, the
// counted warnings, what holds the program back, offcuts and the rest piece,
// router milling's tests and messages, and the sample job.
#include "post/generate.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "cam/plan/plan.hpp"
#include "cam/plan/stats.hpp"
#include "core/machine/machine_library.hpp"
#include "post/generate_sample.hpp"
#include "post/tests/generate_fixture.hpp"

namespace torvane::post {
namespace {

using namespace testing;
using geometry::IssueCode;
using geometry::Severity;

// Tests compare messages whole, so this must match the driver's singular sentence to the letter.
// The plural has its own wording, as in "2 parts aren't on the sheet and won't be cut."
const char* unplaced_one = "1 part isn't on the sheet and won't be cut.";

// Needs the complete text of one issue, not a part of it, and ignores severity and code. A
// reworded message therefore fails the positive checks, while a negative check on the old wording
// would go on passing, so change both together.
bool has_message(const GeneratedSheet& s, const std::string& text) {
  for (const geometry::Issue& i : s.issues) {
    if (i.message == text) return true;
  }
  return false;
}

// One message per line, for the output of a failed assertion: it shows which issue held the
// program back when the gcode is missing.
std::string messages_text(const GeneratedSheet& s) {
  std::string out;
  for (const geometry::Issue& i : s.issues) out += i.message + "\n";
  return out;
}

// Router milling as a stand-in: every contour cut in one pass to the full
// depth, marks dropped; it records what the driver asked.
struct OnePassMilling {
  // Pierces for which the tab test said yes, in the order of the ops. Nothing clears the list, so
  // a second run with the same object appends to it; check it before generating again.
  std::vector<cam::PierceSource> asked_tabs;
  // Set by the test and handed back unchanged, which lets the driver's message be tested without
  // any real tab being too short.
  std::uint32_t tabs_left_out = 0;
  // Rebuilds the list in one walk: a lift to safe height, the features, then the contours op by
  // op. A Pierce is kept and followed by the move down to approach height and the plunge, a
  // TorchOff becomes a lift, and ops matched by no branch are dropped.
  MilledSheet operator()(std::span<const cam::ToolpathOp> ops, const cam::MillParams& p,
                         std::vector<cam::ToolpathOp> features, const TabTest& tabs, const ReliefTest&) {
    MilledSheet out;
    out.ops.push_back(cam::RapidZ{p.safe_height_mm});
    out.ops.insert(out.ops.end(), features.begin(), features.end());
    bool marking = false;
    for (const cam::ToolpathOp& op : ops) {
      // MarkOn sets the flag and falls into the block below in the same turn, so it is dropped
      // itself. MarkOff clears the flag there but still reaches the continue, so both ends of a
      // mark go with everything between them.
      if (std::holds_alternative<cam::MarkOn>(op)) marking = true;
      if (marking) {
        marking = !std::holds_alternative<cam::MarkOff>(op);
        continue;
      }
      if (const auto* pierce = std::get_if<cam::Pierce>(&op)) {
        // Asked once per pierce, and the source names the copy and the contour, so each entry
        // stands for one contour of one copy.
        if (tabs(pierce->source)) asked_tabs.push_back(pierce->source);
        out.ops.push_back(op);
        out.ops.push_back(cam::RapidZ{p.approach_height_mm});
        // Z is zero at the top of the stock here, so full depth is the negative sum: 18 mm of
        // stock with 0.5 mm breakthrough would plunge to -18.5.
        out.ops.push_back(cam::ZMove{-(p.thickness_mm + p.breakthrough_mm), p.plunge_mm_min});
      } else if (std::holds_alternative<cam::TorchOff>(op)) {
        out.ops.push_back(cam::RapidZ{p.safe_height_mm});
      } else if (const auto* cut = std::get_if<cam::Cut>(&op)) {
        // Lead-ins and profiles pass; a cut of any other kind is left out of the milled list.
        if (cut->kind == cam::CutKind::LeadIn || cut->kind == cam::CutKind::Profile) out.ops.push_back(op);
      } else if (std::holds_alternative<cam::Rapid>(op) || std::holds_alternative<cam::Comment>(op)) {
        out.ops.push_back(op);
      }
    }
    out.tabs_left_out = tabs_left_out;
    return out;
  }
};

// The program's planners, router milling replaced by the stand-in when one
// is given.
SheetPlanners test_planners(OnePassMilling* milling = nullptr) {
  // Starting from the default planners keeps the planning, the writer and the checks real, so a
  // test replaces just the step it is about.
  SheetPlanners p = default_sheet_planners();
  if (milling) {
    p.plan_milling = [milling](std::span<const cam::ToolpathOp> ops, const cam::MillParams& params,
                               std::vector<cam::ToolpathOp> features, const TabTest& tabs,
                               const ReliefTest& relief) { return (*milling)(ops, params, std::move(features), tabs, relief); };
  }
  return p;
}

// One copy of a 100 mm square with a 40 mm hole, its lower left corner at (100, 100), so it covers
// 100 to 200 mm both ways. Most tests start from this job and spoil or extend one thing in it.
GenerateJob plasma_job() {
  geometry::Part part = square_with_hole(1, 100.0, 40.0);
  geometry::Instance copy = copy_at(part, 1, kernel::P{100, 100});
  return generate_job_of(valid_plasma_preset(), corpus_plasma_machine(), {part}, {copy});
}

TEST(GenerateSheet, PlasmaSheetIsWrittenAndChecked) {
  const GenerateJob job = plasma_job();
  // Taken before the call so that parts, instances, preset, machine and sheet can be compared
  // afterwards: generating must leave its input as it was.
  const GenerateJob before = job;
  auto r = generate_sheet(job, false, false, test_planners());
  ASSERT_TRUE(r) << core::fmt_generate_error(r.error());
  EXPECT_EQ(job.parts, before.parts);
  EXPECT_EQ(job.instances, before.instances);
  EXPECT_EQ(job.preset, before.preset);
  EXPECT_EQ(job.machine, before.machine);
  EXPECT_EQ(job.sheet, before.sheet);
  EXPECT_TRUE(r->issues.empty()) << messages_text(*r);
  ASSERT_TRUE(r->gcode) << messages_text(*r);
  // One pierce for the outline and one for the hole.
  EXPECT_EQ(r->toolpath.stats.pierces, 2u);
  EXPECT_FALSE(r->blocked);
  // The rest wasn't asked for. This flag tells that case from a search that found nothing, where
  // rest is empty as well.
  EXPECT_FALSE(r->rest_looked);
  // Times belong to ops by index, so the two lists must have the same length.
  EXPECT_EQ(r->op_seconds.size(), r->toolpath.ops.size());
}

// The braces are literal text, the placeholder a user would type into the post, and not a format
// argument. The string must not be passed through fmt::format.
const char* no_pierce_delay =
    "This post never writes the pierce delay; the torch will move off at once. Add a dwell line such as G04 "
    "P{pierce_delay} after the torch comes on.";
const char* no_pierce_delay_laser =
    "This post never writes the pierce delay; the head will move off before the beam is through. Add a dwell line "
    "such as G04 P{pierce_delay} after the beam comes on.";

// A pierce delay is either written by the post or timed by a controller that
// says so; otherwise generate warns that it is lost.
TEST(GenerateSheet, PierceDelayThePostNeverWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> after_pierce;
    bool controller_pierce_delay;
    double delay_s;
    // Whether a warning is due in either wording. The program has to be written in both cases,
    // since a lost delay is a warning and doesn't block the sheet.
    bool warned;
    bool laser = false;  // in a laser's words: it has no torch
  };
  // A warning needs all three: a delay above zero, no dwell line in after_pierce, and a controller
  // that doesn't time the pierce itself. Rows 4 and 5 each take away one of these from row 3 and
  // expect silence.
  const Case cases[] = {
      {"the post's dwell", {"G04 P{pierce_delay}"}, false, 0.5, false},
      {"a dwell in milliseconds", {"G04 P{pierce_delay_ms}"}, false, 0.5, false},
      {"no dwell", {}, false, 0.5, true},
      {"no dwell, no delay", {}, false, 0.0, false},
      {"the controller's chart", {}, true, 0.5, false},
      {"a laser without a dwell", {}, false, 0.5, true, true},
      {"a laser's dwell", {"G04 P{pierce_delay_ms}"}, false, 0.5, false, true},
  };
  for (const Case& c : cases) {
    GenerateJob job = plasma_job();
    job.machine = corpus_machine("torch-controller.json");
    if (c.laser) {
      job.preset = valid_laser_preset(1);
      job.machine = corpus_laser_machine();
    }
    // Bed, dwell lines and controller flag are set after the machine is chosen, because each
    // assignment to job.machine above replaces the whole profile and would wipe them out.
    job.machine.bed_mm = {3000.0, 1500.0};
    job.machine.post.after_pierce = c.after_pierce;
    job.machine.controller_pierce_delay = c.controller_pierce_delay;
    job.preset.pierce_delay_s = c.delay_s;
    auto r = generate_sheet(job, false, false, test_planners());
    ASSERT_TRUE(r) << c.name << ": " << core::fmt_generate_error(r.error());
    // Both wordings are checked on every row, so a laser that got the torch sentence would fail
    // twice: once for the wrong text being there and once for the right one missing.
    EXPECT_EQ(has_message(*r, no_pierce_delay), c.warned && !c.laser) << c.name << ": " << messages_text(*r);
    EXPECT_EQ(has_message(*r, no_pierce_delay_laser), c.warned && c.laser) << c.name << ": " << messages_text(*r);
    EXPECT_TRUE(r->gcode) << c.name << ": " << messages_text(*r);
  }
}

// The generic waterjet profile writes a 4 s pierce as its dwell.
TEST(GenerateSheet, GenericWaterjetWritesThePierceDelay) {
  // The profile is looked up by its id and not by position, so the order of the library's profiles
  // doesn't matter to this test.
  const auto profiles = core::builtin_profiles_for_process(core::Process::Waterjet);
  const auto generic = std::find_if(profiles.begin(), profiles.end(),
                                    [](const core::MachineProfile& m) { return m.id == "generic-waterjet"; });
  ASSERT_NE(generic, profiles.end());
  GenerateJob job = plasma_job();
  job.machine = *generic;
  job.machine.bed_mm = {3000.0, 1500.0};
  // The plasma preset is turned into a waterjet one field by field: process, no amps, and its own
  // settings block. It has to pass the preset check and match the machine's process, or
  // generate_sheet would return an error before planning.
  job.preset.process = core::Process::Waterjet;
  job.preset.amps = 0;
  job.preset.waterjet = core::WaterjetSettings{};
  job.preset.waterjet->quality = 3;
  job.preset.pierce_delay_s = 4.0;
  auto r = generate_sheet(job, false, false, test_planners());
  ASSERT_TRUE(r) << core::fmt_generate_error(r.error());
  ASSERT_TRUE(r->gcode) << messages_text(*r);
  EXPECT_FALSE(has_message(*r, no_pierce_delay));
  // Checks place and format together: the dwell stands on the line right after M03, 4.0 seconds is
  // written as P4 without decimals, and lines end in CR LF.
  EXPECT_NE(r->gcode->find("M03\r\nG04 P4\r\n"), std::string::npos) << *r->gcode;
}

// Four faults are put into one job and then mended one at a time. As each goes, the next error
// must show, which pins the order: preset, machine, process mismatch, no parts.
TEST(GenerateSheet, ErrorOrder) {
  auto fmt = [](const GenerateJob& job) {
    auto r = generate_sheet(job, false, false, test_planners());
    return r ? std::string("no error") : core::fmt_generate_error(r.error());
  };
  GenerateJob job = plasma_job();
  job.preset.amps = 0;                        // invalid preset
  job.machine.rapid_mm_min = -1;              // invalid machine
  job.machine.process = core::Process::Laser; // mismatch
  job.instances.front().placed.reset();       // no parts
  EXPECT_TRUE(fmt(job).starts_with("The preset isn't valid. ")) << fmt(job);
  // With the preset mended, the machine's negative rapid speed is the first fault left, although
  // the processes still differ and nothing is placed.
  job.preset.amps = 45;
  EXPECT_TRUE(fmt(job).starts_with("The machine profile isn't valid. ")) << fmt(job);
  job.machine.rapid_mm_min = 10000;
  job.preset.process = core::Process::Plasma;
  // Preset and machine are now each valid but made for different processes. The mismatch must be
  // named before the missing parts, as the only copy is still unplaced.
  job.preset = valid_laser_preset(1);
  job.machine.process = core::Process::Plasma;
  EXPECT_EQ(fmt(job),
            "This preset is for laser cutting, but the machine is set up for plasma cutting. Choose a preset made for "
            "this machine.");
  // A plasma preset again, so the unplaced copy is the one fault left.
  job.preset = valid_plasma_preset();
  EXPECT_EQ(fmt(job), "No parts are on the sheet. Place parts before generating.");

  // Copies with an open contour, or of a part not in the job, are no parts either.
  GenerateJob open = plasma_job();
  // The Error on the part makes its copy unusable even though it is placed, and no other copy
  // remains to cut.
  open.parts.front().issues.push_back({Severity::Error, IssueCode::OpenContour, "open", {}, {}, {}});
  EXPECT_EQ(fmt(open), "No parts are on the sheet. Place parts before generating.");
  GenerateJob missing = plasma_job();
  // An id that no part of the job has: the copy is placed but leads to nothing that could be cut.
  missing.instances.front().part_id = fixture_id(9, 9);
  auto r = generate_sheet(missing, false, false, test_planners());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<core::GenerateError::NoParts>());
}

TEST(GenerateSheet, OneOverlapBlocksTheSheet) {
  GenerateJob job = plasma_job();
  // The first copy covers 100 to 200 mm both ways, this one 150 to 250 in x and 120 to 220 in y,
  // so they share a 50 x 80 mm area.
  job.instances.push_back(copy_at(job.parts.front(), 2, kernel::P{150, 120}));
  job.instances.push_back(copy_at(job.parts.front(), 3, std::nullopt));  // would be a left-out warning
  // Offcuts and the rest are both asked for, so that their absence below comes from the overlap
  // and not from an option left off.
  auto r = generate_sheet(job, true, true, test_planners());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->blocked);
  // Just the overlap: on a blocked sheet the unplaced third copy doesn't add its warning.
  ASSERT_EQ(r->issues.size(), 1u) << messages_text(*r);
  EXPECT_EQ(r->issues[0].code, IssueCode::Overlap);
  EXPECT_TRUE(r->toolpath.ops.empty());
  // Statistics go back to their defaults along with the ops, so no cut length or time is shown for
  // a sheet that isn't cut.
  EXPECT_EQ(r->toolpath.stats, cam::ToolpathStats{});
  EXPECT_TRUE(r->op_seconds.empty());
  EXPECT_TRUE(r->offcuts.empty());
  EXPECT_FALSE(r->gcode);
  EXPECT_FALSE(r->rest);
  EXPECT_FALSE(r->rest_looked);
}

TEST(GenerateSheet, LeftOutCopiesPerSheet) {
  // Two unplaced copies and one usable on sheet 0; sheet 1 holds one usable
  // copy and one copy of a part with an open contour.
  geometry::Part good = square_with_hole(1, 100.0);
  geometry::Part open = square_with_hole(2, 100.0);
  // An Error of this code on the part is what makes its placed copy count as left out.
  open.issues.push_back({Severity::Error, IssueCode::OpenContour, "open", open.id, {}, {}});
  GenerateJob job = generate_job_of(valid_plasma_preset(), corpus_plasma_machine(), {good, open},
                           {copy_at(good, 1, std::nullopt), copy_at(good, 2, std::nullopt),
                            copy_at(good, 3, kernel::P{100, 100}, 0), copy_at(good, 4, kernel::P{100, 100}, 1),
                            copy_at(open, 5, kernel::P{300, 100}, 1)});
  job.sheet_count = 2;
  auto first = generate_sheet(job, false, false, test_planners());
  ASSERT_TRUE(first);
  // The two are copies 1 and 2. Copy 5 can't be cut either, but it lies on sheet 1 and is counted
  // there.
  EXPECT_EQ(issue_messages(first->issues),
            std::vector<std::string>{"2 parts aren't on the sheet and won't be cut."});
  EXPECT_TRUE(first->gcode) << messages_text(*first);
  const geometry::Issue& w = first->issues.front();
  EXPECT_EQ(w.severity, Severity::Warning);
  EXPECT_EQ(w.code, IssueCode::Unplaced);
  // The warning stands for a number of copies, so it points to no place, part or copy.
  EXPECT_FALSE(w.at || w.part_id || w.instance_id);

  job.sheet_index = 1;
  auto second = generate_sheet(job, false, false, test_planners());
  ASSERT_TRUE(second);
  // Copy 5 alone, hence the singular sentence: copies 1 and 2 are not counted a second time here.
  EXPECT_EQ(issue_messages(second->issues), std::vector<std::string>{unplaced_one});
  EXPECT_TRUE(second->gcode);

  // Without the failing copy sheet 1 reports nothing: unplaced copies are
  // sheet 0's to report.
  job.instances.pop_back();
  // Copy 4 is now the one copy left on sheet 1, while the two unplaced copies are still in the
  // job.
  auto clean = generate_sheet(job, false, false, test_planners());
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->issues.empty()) << messages_text(*clean);
}

// Each row is a complete job with something the machine can't do. The driver must say how many
// such things it leaves out and still write the program for the rest.
TEST(GenerateSheet, CountedWarningsStillWriteTheProgram) {
  struct Case {
    const char* name;
    GenerateJob job;
    std::string want;
  };
  std::vector<Case> cases;
  {
    geometry::Part part = square_with_hole(1, 100.0);
    // An open line from (20, 20) to (80, 20), well inside the 100 mm square.
    part.marks.push_back({kernel::pline_from_vertices(
        std::vector<kernel::PlineVertex>{{20, 20, 0}, {80, 20, 0}}, false)});
    GenerateJob job = generate_job_of(valid_mill_preset(), corpus_mill_machine(), {part}, {copy_at(part, 1, kernel::P{100, 100})});
    // The row takes a copy of the job, so the edits below, which turn it into a plasma job for the
    // next row, don't reach this one.
    cases.push_back({"router without engraving depth", job,
                     "1 mark line won't be engraved: this preset has no engraving depth. Double click the part and "
                     "make them Engrave to give them a depth, or turn on Engrave Mark Layers in Settings > Presets."});
    job.preset = valid_plasma_preset();
    job.machine = corpus_plasma_machine();
    // A code of blanks alone has to count as no code at all; a plain test for an empty string
    // would miss it.
    job.machine.post.marker_on = "  ";
    // The part has one mark line, so a second copy makes the count 2: lines are counted per copy,
    // not per part.
    job.instances.push_back(copy_at(part, 2, kernel::P{300, 100}));
    cases.push_back({"plasma without marker codes", job,
                     "2 mark lines won't be drawn: this machine has no marker codes. Add them in Settings > Machine "
                     "> Post, or put those lines on a cut layer."});
  }
  {
    geometry::Part part = square_with_hole(1, 100.0);
    part.bevels.push_back({0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30.0}}});
    GenerateJob job = generate_job_of(valid_laser_preset(1), corpus_laser_machine(), {part},
                             {copy_at(part, 1, kernel::P{100, 100}), copy_at(part, 2, kernel::P{300, 100})});
    // Here too the count goes by copies: one beveled part placed twice gives 2.
    cases.push_back({"beveled copies on a laser", job,
                     "2 copies have bevels; their edges are cut square: only a plasma table or waterjet with a bevel "
                     "head tilts, set up in Settings > Machine > Bevel Head."});
  }
  {
    geometry::Part part = square_with_hole(1, 100.0);
    // Two vertices with bulge 1 make two half circles, so the closed line is a circle of 10 mm
    // diameter around (50, 50), the middle of the part.
    geometry::Feature drill{geometry::FeatureKind::Drill, "", std::nullopt,
                            kernel::pline_from_vertices(
                                std::vector<kernel::PlineVertex>{{45, 50, 1}, {55, 50, 1}}, true),
                            {}};
    part.features.push_back(drill);
    GenerateJob job = generate_job_of(valid_plasma_preset(), corpus_plasma_machine(), {part}, {copy_at(part, 1, kernel::P{100, 100})});
    cases.push_back({"a drill on plasma", job,
                     "1 pocket, drill or engraving isn't cut: only a mill cuts them, and this machine is set up for "
                     "plasma cutting."});
  }
  for (const Case& c : cases) {
    auto r = generate_sheet(c.job, false, false, test_planners());
    ASSERT_TRUE(r) << c.name << ": " << core::fmt_generate_error(r.error());
    EXPECT_TRUE(has_message(*r, c.want)) << c.name << "\n" << messages_text(*r);
    EXPECT_TRUE(r->gcode) << c.name << "\n" << messages_text(*r);
  }
}

TEST(GenerateSheet, LaserPassesRecomputeTheStatistics) {
  GenerateJob job = plasma_job();
  job.preset = valid_laser_preset(1);
  job.machine = corpus_laser_machine();
  auto once = generate_sheet(job, false, false, test_planners());
  // Nothing but the number of passes changes between the two runs, so the single pass result is
  // the yardstick for the other.
  job.preset.laser->passes = 3;
  auto thrice = generate_sheet(job, false, false, test_planners());
  ASSERT_TRUE(once && thrice);
  // Each pass pierces and cuts every contour again, so pierces and cut length must grow threefold.
  // Statistics kept from before the passes were repeated would still show the single figures.
  EXPECT_EQ(thrice->toolpath.stats.pierces, 3 * once->toolpath.stats.pierces);
  EXPECT_NEAR(thrice->toolpath.stats.cut_len_mm, 3 * once->toolpath.stats.cut_len_mm, 1e-6);
  EXPECT_EQ(thrice->op_seconds.size(), thrice->toolpath.ops.size());
  const double sum = std::accumulate(thrice->op_seconds.begin(), thrice->op_seconds.end(), 0.0);
  // The estimate and the times per op must come from the same repeated list; the sum shows that
  // neither was left at one pass.
  EXPECT_NEAR(sum, thrice->toolpath.stats.est_time_s, 1e-6);
  EXPECT_TRUE(thrice->gcode) << messages_text(*thrice);
  ASSERT_FALSE(thrice->toolpath.ops.empty());
  // The pass comment comes before anything moves, so each round can be found in the program.
  EXPECT_EQ(thrice->toolpath.ops.front(), cam::ToolpathOp(cam::Comment{"Pass 1 of 3"}));
}

// Several causes are tried in turn, and the results of four are kept to the end, where one loop
// checks what a held back sheet looks like. A new cause belongs in that loop as well.
TEST(GenerateSheet, WhatHoldsTheProgramBack) {
  // A bevel head whose positive side is unset: planned, not written.
  geometry::Part part = square_with_hole(1, 100.0);
  part.bevels.push_back({0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30.0}}});
  GenerateJob tilting = generate_job_of(valid_plasma_preset(), corpus_plasma_machine(), {part}, {copy_at(part, 1, kernel::P{100, 100})});
  tilting.machine.post.bevel = core::BevelHead{};
  // Tilt limit and speed are given, and 45 degrees covers the 30 degree bevel. That leaves the
  // unset positive side as the one thing that stops the file.
  tilting.machine.post.bevel->max_tilt_deg = 45;
  tilting.machine.post.bevel->tilt_speed_deg_s = 30;
  auto held = generate_sheet(tilting, false, false, test_planners());
  ASSERT_TRUE(held) << core::fmt_generate_error(held.error());
  EXPECT_TRUE(has_message(*held,
                          "Set which way a positive A leans in Settings > Machine > Bevel Head, after cutting the "
                          "bevel coupon. Torvane won't write a file that tilts until then."))
      << messages_text(*held);
  EXPECT_FALSE(held->gcode);

  // A checker finding on what the writer gave.
  SheetPlanners off_bed = test_planners();
  // This writer ignores the toolpath and returns a fixed program whose rapid to X9000 lies off the
  // bed. The plan itself is good, so the finding can only come from checking the written text.
  off_bed.emit_gcode = [](const core::PostConfig&, const cam::Toolpath&,
                          const core::PostJobInfo&) -> expected<std::string, std::string> {
    return std::string("G21\nG90\nG00 X9000 Y0\nM30\n");
  };
  auto found = generate_sheet(plasma_job(), false, false, off_bed);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->gcode);
  ASSERT_FALSE(found->issues.empty());
  // The checker runs after planning and writing, so its finding is the last issue in the list.
  EXPECT_EQ(found->issues.back().code, IssueCode::InvalidGcode);
  EXPECT_TRUE(found->issues.back().message.starts_with("Line 3: ")) << messages_text(*found);

  // A sheet larger than the bed: one sentence about the sheet, not a line
  // for every move off the bed.
  GenerateJob big_sheet = plasma_job();
  // The copy reaches to 200 mm both ways, past both sides of a 150 x 120 mm bed, so the cuts
  // really do leave it.
  big_sheet.machine.bed_mm = {150.0, 120.0};
  auto off = generate_sheet(big_sheet, false, false, test_planners());
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->gcode);
  std::vector<std::string> off_bed_lines;
  for (const geometry::Issue& i : off->issues)
    if (i.code == IssueCode::OutsideBed) off_bed_lines.push_back(i.message);
  // Comparing the whole list shows that there is one such issue and no more. The sheet's size is
  // taken from the job so that the text follows the fixture.
  EXPECT_EQ(off_bed_lines, std::vector<std::string>{fmt::format(
                         "The {:.0f} x {:.0f} mm sheet is larger than the 150 x 120 mm bed, and its cuts go off the "
                         "bed. Use a sheet that fits the bed, or check the bed size in Settings.",
                         big_sheet.sheet.w_mm, big_sheet.sheet.l_mm)})
      << messages_text(*off);

  // A writer error.
  SheetPlanners refusing = test_planners();
  refusing.emit_gcode = [](const core::PostConfig&, const cam::Toolpath&,
                           const core::PostJobInfo&) -> expected<std::string, std::string> {
    // The writer's sentence has to reach the user word for word, as an Error with the code for
    // invalid gcode.
    return unexpected(std::string("The writer says no."));
  };
  auto refused = generate_sheet(plasma_job(), false, false, refusing);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->gcode);
  ASSERT_EQ(refused->issues.size(), 1u);
  EXPECT_EQ(refused->issues[0].message, "The writer says no.");
  EXPECT_EQ(refused->issues[0].severity, Severity::Error);
  EXPECT_EQ(refused->issues[0].code, IssueCode::InvalidGcode);

  // An Error of the planner's own.
  SheetPlanners erring = test_planners();
  // Runs the real planner and adds the Error to its result, so there are ops, offcuts and a rest
  // that would have to be thrown away.
  erring.plan_sheet = [](const cam::SheetPlanInput& input) {
    cam::SheetPlan plan = cam::plan_sheet(input);
    plan.issues.push_back({Severity::Error, IssueCode::LeadInConflict, "No room.", std::nullopt, std::nullopt,
                           std::nullopt});
    return plan;
  };
  // An offcut size in the machine, with both options on in the call, gives the empty offcuts and
  // rest in the loop below their meaning.
  GenerateJob with_offcuts = plasma_job();
  with_offcuts.machine.offcut_sizes = {{"Half", 500.0, 500.0}};
  auto erred = generate_sheet(with_offcuts, true, true, erring);
  ASSERT_TRUE(erred);

  // Whatever holds the program back blocks the sheet: no steps that could
  // pass for a cut, no offcuts or rest to book.
  for (const GeneratedSheet* sheet : {&*held, &*found, &*refused, &*erred}) {
    // The loop goes over pointers into the four results, which live until the end of the test, so
    // no sheet is copied.
    EXPECT_TRUE(sheet->blocked) << messages_text(*sheet);
    EXPECT_FALSE(sheet->gcode);
    EXPECT_TRUE(sheet->toolpath.ops.empty());
    EXPECT_EQ(sheet->toolpath.stats, cam::ToolpathStats{});
    EXPECT_TRUE(sheet->op_seconds.empty());
    EXPECT_TRUE(sheet->offcuts.empty());
    EXPECT_FALSE(sheet->rest);
  }
}

// One square without a hole at (20, 20), close to the sheet's corner, which leaves one large free
// area. One pierce is all the part itself needs.
GenerateJob offcut_job() {
  geometry::Part part = square_with_hole(1, 100.0);
  GenerateJob job = generate_job_of(valid_plasma_preset(), corpus_plasma_machine(), {part}, {copy_at(part, 1, kernel::P{20, 20})});
  job.machine.offcut_sizes = {{"Half", 500.0, 500.0}};
  return job;
}

TEST(GenerateSheet, Offcuts) {
  GenerateJob job = offcut_job();
  auto kept = generate_sheet(job, false, false, test_planners());
  // The second argument asks for the offcuts to be cut off; without it they are still found and
  // listed.
  auto cut = generate_sheet(job, true, false, test_planners());
  ASSERT_TRUE(kept && cut);
  ASSERT_FALSE(kept->offcuts.empty());
  // Cutting them must not change which pieces are found, so a user sees the same offcuts before
  // and after turning the option on.
  EXPECT_EQ(kept->offcuts, cut->offcuts);
  // Found but not cut: no trim pierce; cut: one more pierce per offcut at least.
  EXPECT_EQ(kept->toolpath.stats.pierces, 1u);
  // The part accounts for one pierce, so anything above it belongs to the trims.
  EXPECT_GT(cut->toolpath.stats.pierces, 1u);
  EXPECT_TRUE(cut->gcode) << messages_text(*cut);
  EXPECT_TRUE(cut->issues.empty()) << messages_text(*cut);

  // A bed that ends before the sheet: the offcut whose trim would leave it
  // is counted and dropped.
  GenerateJob narrow = job;
  const double right = kept->offcuts.front().rect.max.x;
  // The bed ends 1 mm short of the first offcut's right edge. The width is derived from the piece
  // found above, so the case holds if the sheet size of the fixture changes.
  narrow.machine.bed_mm.x = right - 1.0;
  auto dropped = generate_sheet(narrow, true, false, test_planners());
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(has_message(*dropped, "1 offcut isn't cut off: the cut would leave the bed.")) << messages_text(*dropped);
  // Only the piece that would leave the bed goes; the others stay, and the sheet isn't blocked.
  EXPECT_EQ(dropped->offcuts.size() + 1, kept->offcuts.size());

  // A tilting sheet has no offcuts.
  GenerateJob tilting = job;
  tilting.parts.front().bevels.push_back({0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30.0}}});
  tilting.machine.post.bevel = core::BevelHead{};
  tilting.machine.post.bevel->max_tilt_deg = 45;
  tilting.machine.post.bevel->tilt_speed_deg_s = 30;
  // With the side set the program isn't held back, so the missing offcuts are due to the bevels
  // and not to a blocked sheet.
  tilting.machine.post.bevel->positive_tilt = core::TiltSide::Left;
  auto beveled = generate_sheet(tilting, true, false, test_planners());
  ASSERT_TRUE(beveled);
  EXPECT_TRUE(has_message(*beveled, "No offcuts are cut off this sheet: it has beveled parts."))
      << messages_text(*beveled);
  EXPECT_TRUE(beveled->offcuts.empty());
}

TEST(GenerateSheet, RestOfSheet) {
  // Room left: the rest piece is cut.
  GenerateJob job = offcut_job();
  // Without any offcut sizes the rest must still be found, as it doesn't depend on that list.
  job.machine.offcut_sizes.clear();
  auto found = generate_sheet(job, false, true, test_planners());
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->rest);
  EXPECT_EQ(found->rest->name, "Rest of Sheet");
  EXPECT_TRUE(found->rest_looked);
  EXPECT_TRUE(found->gcode) << messages_text(*found);

  // Nothing left: no message, looked.
  GenerateJob full = job;
  // A 170 mm square at (15, 15) on a 200 mm sheet covers 15 to 185, which leaves a 15 mm strip on
  // each side: too little for a rest piece.
  full.sheet.w_mm = 200;
  full.sheet.l_mm = 200;
  full.parts = {square_with_hole(1, 170.0)};
  full.instances = {copy_at(full.parts.front(), 1, kernel::P{15, 15})};
  auto none = generate_sheet(full, false, true, test_planners());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->rest);
  // Looked and found nothing: the flag is true while rest is empty, and no issue is raised because
  // a full sheet is nothing to warn about.
  EXPECT_TRUE(none->rest_looked);
  EXPECT_TRUE(none->issues.empty()) << messages_text(*none);

  // Off the bed: refused.
  GenerateJob narrow = job;
  // The bed now ends 1 mm before the rest piece begins, so the cut that frees it can't be made.
  narrow.machine.bed_mm.x = found->rest->rect.min.x - 1;
  auto refused = generate_sheet(narrow, false, true, test_planners());
  ASSERT_TRUE(refused);
  EXPECT_TRUE(has_message(*refused, "The rest of the sheet isn't cut off: its cut would leave the bed."))
      << messages_text(*refused);
  // A refused cut doesn't count as looked, unlike the full sheet above. A caller that reads the
  // flag can't take this for a sheet with nothing left.
  EXPECT_FALSE(refused->rest_looked);
  EXPECT_FALSE(refused->rest);

  // A router never looks.
  GenerateJob router = job;
  // Preset and machine change together, or the process mismatch would be returned as an error.
  router.preset = valid_mill_preset();
  router.machine = corpus_mill_machine();
  auto milled = generate_sheet(router, false, true, test_planners());
  ASSERT_TRUE(milled);
  // The rest was asked for, yet the router gives neither a result nor a message about it.
  EXPECT_FALSE(milled->rest_looked);
  EXPECT_FALSE(milled->rest);
  EXPECT_TRUE(milled->issues.empty()) << messages_text(*milled);
}

TEST(GenerateSheet, RouterTabsAndTimes) {
  // One square with a hole holding a small square; one plain square.
  geometry::Part frame = square_with_hole(1, 200.0, 120.0);
  // The copy at (125, 125) covers 125 to 175 and lies inside the frame's hole, which runs from 90
  // to 210. The one at (400, 100) stands free.
  geometry::Part small = square_with_hole(2, 50.0, 20.0);
  GenerateJob job = generate_job_of(valid_mill_preset(), corpus_mill_machine(), {frame, small},
                           {copy_at(frame, 1, kernel::P{50, 50}), copy_at(small, 2, kernel::P{125, 125}),
                            copy_at(small, 3, kernel::P{400, 100})});
  // The last field is false, so a hole gets tabs only if it holds a copy.
  job.preset.mill->tabs = core::Tabs{6.0, 3.0, 150.0, false};
  OnePassMilling milling;
  // A made-up count. The message below must repeat it, which shows that the driver takes the
  // number from the milling result.
  milling.tabs_left_out = 2;
  auto r = generate_sheet(job, false, false, test_planners(&milling));
  ASSERT_TRUE(r) << core::fmt_generate_error(r.error());
  EXPECT_TRUE(has_message(*r, "2 cuts are too short for a holding tab, so they won't be held. Make the tabs "
                              "narrower, or hold the part another way."))
      << messages_text(*r);
  // Tabs on the three outlines and on the frame's hole that holds a copy;
  // not on the small squares' holes.
  std::vector<cam::PierceSource> want{{fixture_id(2, 1), 1}, {fixture_id(2, 1), 0}, {fixture_id(2, 2), 0},
                                      {fixture_id(2, 3), 0}};
  // Both lists are sorted by copy and contour, because the order in which the driver cuts isn't
  // what is tested here.
  std::sort(milling.asked_tabs.begin(), milling.asked_tabs.end(),
            [](const auto& a, const auto& b) { return std::tie(a.instance_id, a.contour_id) <
                                                      std::tie(b.instance_id, b.contour_id); });
  std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
    return std::tie(a.instance_id, a.contour_id) < std::tie(b.instance_id, b.contour_id);
  });
  // Four entries and no more; a small square's hole among them, contour 1 of copy 2 or 3, would
  // fail this.
  EXPECT_EQ(milling.asked_tabs, want);
  const double sum = std::accumulate(r->op_seconds.begin(), r->op_seconds.end(), 0.0);
  EXPECT_NEAR(sum, r->toolpath.stats.est_time_s, 1e-6);
  EXPECT_EQ(r->op_seconds.size(), r->toolpath.ops.size());
  EXPECT_TRUE(r->gcode) << messages_text(*r);

  // With an onion skin left on, the tab message is not given.
  job.preset.mill->onion_skin = core::OnionSkin{0.5, false};
  auto skin = generate_sheet(job, false, false, test_planners(&milling));
  ASSERT_TRUE(skin);
  EXPECT_FALSE(has_message(*skin, "2 cuts are too short for a holding tab, so they won't be held. Make the tabs "
                                  "narrower, or hold the part another way."));
}

TEST(GenerateSheet, RouterSheetIsMilledThrough) {
  geometry::Part frame = square_with_hole(1, 200.0, 120.0);
  GenerateJob job = generate_job_of(valid_mill_preset(), corpus_mill_machine(), {frame},
                                    {copy_at(frame, 1, kernel::P{50, 50})});
  job.preset.mill->tabs = core::Tabs{6.0, 3.0, 150.0, false};
  auto r = generate_sheet(job, false, false);
  ASSERT_TRUE(r) << core::fmt_generate_error(r.error());
  ASSERT_TRUE(r->gcode) << messages_text(*r);
  double lowest = 0.0;
  for (const cam::ToolpathOp& op : r->toolpath.ops) {
    // Depth can be reached by a straight plunge or along a ramp, so both kinds of move are
    // searched; looking at one alone could miss the deepest point.
    if (const auto* z = std::get_if<cam::ZMove>(&op)) lowest = std::min(lowest, z->to_z);
    if (const auto* ramp = std::get_if<cam::Ramp>(&op)) lowest = std::min(lowest, ramp->to_z);
  }
  EXPECT_NEAR(lowest, -18.3, 1e-9);  // through the stock and the breakthrough
  const double sum = std::accumulate(r->op_seconds.begin(), r->op_seconds.end(), 0.0);
  EXPECT_NEAR(sum, r->toolpath.stats.est_time_s, 1e-6);
}

TEST(GenerateSheet, RouterMillingCountsTheCutsTooShortForATab) {
  // The program's own milling: the two 6 mm squares' cuts have no room for a
  // tab and a bridge between them, the frame's outline has.
  geometry::Part frame = square_with_hole(1, 200.0, 120.0);
  geometry::Part tiny = square_with_hole(2, 6.0);
  // Each tiny square has an outline and no hole, so the two copies bring exactly two cuts that are
  // too short.
  GenerateJob job = generate_job_of(valid_mill_preset(), corpus_mill_machine(), {frame, tiny},
                                    {copy_at(frame, 1, kernel::P{50, 50}), copy_at(tiny, 2, kernel::P{400, 100}),
                                     copy_at(tiny, 3, kernel::P{450, 100})});
  job.preset.mill->tabs = core::Tabs{6.0, 3.0, 150.0, false};
  auto r = generate_sheet(job, false, false);
  ASSERT_TRUE(r) << core::fmt_generate_error(r.error());
  EXPECT_TRUE(has_message(*r, "2 cuts are too short for a holding tab, so they won't be held. Make the tabs "
                              "narrower, or hold the part another way."))
      << messages_text(*r);
  EXPECT_TRUE(r->gcode) << messages_text(*r);
  const double sum = std::accumulate(r->op_seconds.begin(), r->op_seconds.end(), 0.0);
  EXPECT_NEAR(sum, r->toolpath.stats.est_time_s, 1e-6);
}

TEST(GenerateSheet, TabAndReliefTests) {
  geometry::Part frame = square_with_hole(1, 200.0, 120.0);
  geometry::Part small = square_with_hole(2, 50.0, 20.0);
  // The placed copies hold shared pointers to the parts, so the parts are made once here and
  // shared.
  auto f = std::make_shared<const geometry::Part>(frame);
  auto s = std::make_shared<const geometry::Part>(small);
  // The frame's hole spans 40 to 160 and the small square lies in it from 75 to 125. This is what
  // makes the hole one that holds a copy.
  const std::vector<cam::PlacedPart> copies{
      {fixture_id(2, 1), f, *copy_at(frame, 1, kernel::P{0, 0}).placed},
      {fixture_id(2, 2), s, *copy_at(small, 2, kernel::P{75, 75}).placed},
  };
  const TabTest plain = tab_test_for(copies, core::Tabs{});
  // The last field is now true, which gives tabs to empty holes too. The table's third row is the
  // one where the two tests differ.
  const TabTest holes = tab_test_for(copies, core::Tabs{6, 3, 100, true});
  const struct {
    cam::PierceSource source;
    bool plain, holes;
  } cases[] = {
      {{fixture_id(2, 1), 0}, true, true},   // an outline
      {{fixture_id(2, 1), 1}, true, true},   // a hole holding a copy
      {{fixture_id(2, 2), 1}, false, true},  // an empty hole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain(c.source), c.plain) << c.source.contour_id;
    EXPECT_EQ(holes(c.source), c.holes) << c.source.contour_id;
  }
  // The frame's hole has a corner at (40, 40); relief within 0.05 mm of it.
  const ReliefTest relief = relief_test_for(copies, core::DogboneStyle::dogbone);
  // Without a style the test must say no everywhere, even right on a corner.
  const ReliefTest none = relief_test_for(copies, std::nullopt);
  const cam::PierceSource hole{fixture_id(2, 1), 1};
  // The offsets 0.03 and 0.04 put the point 0.05 mm from the corner, just at the limit. With 0.04
  // and 0.04 the distance is about 0.057 mm, and the next line expects a no.
  EXPECT_TRUE(relief(hole, {40.03, 40.04}, 3.0));
  EXPECT_FALSE(relief(hole, {40.04, 40.04}, 3.0));
  // The same spot asked for the other copy's hole, whose nearest corner is at (90, 90): the source
  // decides whose corners count.
  EXPECT_FALSE(relief({fixture_id(2, 2), 1}, {40, 40}, 3.0));
  EXPECT_FALSE(none(hole, {40, 40}, 3.0));
}

TEST(GenerateSample, SquareWithClockwiseHole) {
  core::MachineProfile machine = corpus_plasma_machine();
  // An empty id shows that sample_job gives the machine one of its own, "sample".
  machine.id.clear();
  const GenerateJob job = sample_job(machine, valid_plasma_preset());
  EXPECT_EQ(job.machine.id, "sample");
  ASSERT_EQ(job.parts.size(), 1u);
  const geometry::Part& part = job.parts.front();
  EXPECT_EQ(part.name, "sample");
  // The default id, the same each time, so the sample doesn't vary from run to run.
  EXPECT_EQ(part.id, base::Uuid{});
  ASSERT_EQ(part.holes.size(), 1u);
  EXPECT_EQ(part.holes[0].id, 1u);
  // Two vertices 19.05 mm apart with bulge -1 are two clockwise half circles: a circle of that
  // diameter around x = 25.4, the middle of the 50.8 mm square.
  EXPECT_EQ(part.holes[0].pline.vertices,
            (std::vector<kernel::PlineVertex>{{34.925, 25.4, -1.0}, {15.875, 25.4, -1.0}}));
  // A clockwise line has a negative signed area, so this confirms the direction apart from the
  // vertices.
  EXPECT_LT(kernel::pline_signed_area(part.holes[0].pline), 0.0);
  const auto [lo, hi] = geometry::placed_outline_extents(*job.instances.front().placed, part);
  // The square runs from 50.8 to 101.6 on a sheet of 152.4 mm, so the margin is 50.8 on every
  // side. In inches that is a 2 inch square in the middle of a 6 inch sheet.
  EXPECT_NEAR(lo.x, 50.8, 1e-9);
  EXPECT_NEAR(lo.y, 50.8, 1e-9);
  EXPECT_NEAR(hi.x, 101.6, 1e-9);
  EXPECT_NEAR(hi.y, 101.6, 1e-9);
  EXPECT_EQ(job.sheet.w_mm, 152.4);
  EXPECT_EQ(job.sheet.l_mm, 152.4);

  auto r = generate_sample_gcode(machine, valid_plasma_preset());
  ASSERT_TRUE(r) << core::fmt_generate_error(r.error());
  ASSERT_TRUE(r->gcode) << messages_text(*r);
  // The hole is cut first.
  const auto first = std::find_if(r->toolpath.ops.begin(), r->toolpath.ops.end(),
                                  [](const cam::ToolpathOp& op) { return std::holds_alternative<cam::Pierce>(op); });
  ASSERT_NE(first, r->toolpath.ops.end());
  // Contour 1 is the hole and 0 the outline. Holes go first because a part may shift once its
  // outline is cut through.
  EXPECT_EQ(std::get<cam::Pierce>(*first).source.contour_id, 1u);
}

}  // namespace
}  // namespace torvane::post
