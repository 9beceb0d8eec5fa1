// The generate command: one result per sheet with the empty middle sheet
// blocked, the kept programs, file names and line counts, what counts for
// the utilization, the router limits kept, and the bounded sheet count.
#include "app/job/generate_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/job/sheets.hpp"
#include "app/tests/log_capture.hpp"
#include "post/tests/generate_fixture.hpp"

namespace torvane::app {
namespace {

using namespace post::testing;

// The state with the machine in use and the parts open.
void set_up(AppState& state, core::MachineProfile machine, const std::vector<geometry::Part>& parts) {
  // The lock is held until the function returns, so the machine and its parts appear together.
  auto inner = lock_inner(state);
  inner->machine = std::move(machine);
  for (const geometry::Part& p : parts) inner->parts[p.id] = p;
}

// The job name "a" and the preset id "b" make up the file names the tests expect, such as a__b.nc.
// The id is set after the move, on the request's own preset.
forms::GenerateRequest request_of(core::ProcessPreset preset, std::vector<geometry::Instance> copies) {
  forms::GenerateRequest req;
  req.name = "a";
  req.preset = std::move(preset);
  req.preset.id = "b";
  req.sheet.w_mm = 1200;
  req.sheet.l_mm = 600;
  req.instances = std::move(copies);
  return req;
}

// The highest sheet index decides the number of results, so copies on sheets 0 and 2 give three.
// The middle one has nothing to cut: it is answered as blocked with an issue, and the other two
// still get their programs.
TEST(Generate, CopiesOnSheetsZeroAndTwo) {
  AppState state;
  const geometry::Part part = square_with_hole(1, 100.0, 40.0);
  core::MachineProfile machine = corpus_plasma_machine();
  machine.post.file_extension = "nc";
  set_up(state, machine, {part});
  auto r = generate(state, request_of(valid_plasma_preset(), {copy_at(part, 1, kernel::P{100, 100}, 0),
                                                              copy_at(part, 2, kernel::P{100, 100}, 2)}));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->sheets.size(), 3u);
  // The job's own name has no sheet part. With several sheets each result adds one, counted from
  // 1, so index 1 becomes sheet-2-of-3.
  EXPECT_EQ(r->file_name, "a__b.nc");
  const forms::SheetResult& middle = r->sheets[1];
  EXPECT_TRUE(middle.blocked);
  EXPECT_FALSE(middle.gcode_ready);
  ASSERT_EQ(middle.issues.size(), 1u);
  EXPECT_EQ(middle.issues[0].message, "Sheet 2 has no parts. Move some onto it, or off the sheets after it.");
  EXPECT_EQ(middle.issues[0].code, geometry::IssueCode::Unplaced);
  EXPECT_EQ(middle.issues[0].severity, geometry::Severity::Error);
  EXPECT_TRUE(middle.toolpath.ops.empty());
  EXPECT_EQ(middle.file_name, "a__b__sheet-2-of-3.nc");
  EXPECT_EQ(middle.line_count, 0u);
  EXPECT_FALSE(r->cost);
  for (std::size_t i : {0u, 2u}) {
    EXPECT_TRUE(r->sheets[i].gcode_ready) << i;
    EXPECT_EQ(r->sheets[i].placed, 1u);
    EXPECT_GT(r->sheets[i].line_count, 10u);
  }
  auto inner = lock_inner(state);
  // The kept programs line up with the sheet indexes: the blocked sheet keeps an empty slot, so
  // that sheet 3 is still found at index 2.
  ASSERT_EQ(inner->generated.size(), 3u);
  ASSERT_TRUE(inner->generated[0] && inner->generated[2]);
  EXPECT_FALSE(inner->generated[1]);
  EXPECT_EQ(inner->generated[2]->file_name, "a__b__sheet-3-of-3.nc");
  EXPECT_EQ(gcode_line_count(inner->generated[2]->gcode), r->sheets[2].line_count);
  // Limits to check against are kept for router programs, as the mill test below shows; a plasma
  // program has none.
  EXPECT_FALSE(inner->generated[0]->check_limits);
}

TEST(Generate, FailuresKeepTheLastPrograms) {
  AppState state;
  const geometry::Part part = square_with_hole(1, 100.0);
  set_up(state, corpus_plasma_machine(), {part});
  {
    // The guard ends with this block, because kept() below takes the same lock again.
    auto inner = lock_inner(state);
    inner->generated.push_back(GeneratedSheet{std::nullopt, "G0 X0\n", "old.nc", {}});
  }
  const auto kept = [&] { return lock_inner(state)->generated.size() == 1; };
  // Nothing placed: one sheet planned, the driver's no-parts error.
  auto none = generate(state, request_of(valid_plasma_preset(), {copy_at(part, 1, std::nullopt)}));
  // Each refusal must leave the planted program alone: a single entry in the list means that it
  // was neither cleared nor added to.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::Invalid);
  EXPECT_EQ(none.error().message, "No parts are on the sheet. Place parts before generating.");
  EXPECT_TRUE(kept());
  // A copy on the last sheet index: refused before anything is planned.
  auto far = generate(state, request_of(valid_plasma_preset(),
                                        {copy_at(part, 1, kernel::P{100, 100},
                                                 std::numeric_limits<std::uint32_t>::max())}));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind, ErrorKind::Invalid);
  // Index 4294967295 is sheet 4294967296 counted from 1. That no longer fits in 32 bits, so the
  // sum has to be made in a wider type or it would wrap round to 0.
  EXPECT_EQ(far.error().message, "This job has copies on sheet 4294967296. A job can have at most 1000 sheets.");
  EXPECT_TRUE(kept());
  // No machine in use.
  AppState bare;
  auto unset = generate(bare, request_of(valid_plasma_preset(), {copy_at(part, 1, kernel::P{100, 100})}));
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message, "The machine isn't set up yet. An admin needs to finish setup first.");
}

TEST(Generate, SafetyCheckHoldsTheProgramBack) {
  // The sheet is larger than the bed: the copy past the bed's end is planned,
  // but its program is refused.
  AppState state;
  const geometry::Part part = square_with_hole(1, 100.0);
  core::MachineProfile machine = corpus_plasma_machine();
  // The bed is smaller than the 1200 x 600 sheet. A 100 wide square at x = 1050 ends at 1150,
  // which is on the sheet but past the bed's end at 1000.
  machine.bed_mm = {1000, 500};
  set_up(state, machine, {part});
  testing::LogCapture log;
  auto r = generate(state, request_of(valid_plasma_preset(), {copy_at(part, 1, kernel::P{1050, 100})}));
  // A program held back is not a failure of the command: the call succeeds and the refusal is told
  // in the sheet's issues.
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->sheets.size(), 1u);
  EXPECT_FALSE(r->sheets[0].gcode_ready);
  // Held back, the sheet is blocked: no steps to show as a cut, no cost.
  EXPECT_TRUE(r->sheets[0].blocked);
  EXPECT_TRUE(r->sheets[0].toolpath.ops.empty());
  EXPECT_FALSE(r->cost);
  // With one sheet in the job its file takes the job's name as it is, with no sheet part.
  EXPECT_EQ(r->sheets[0].file_name, r->file_name);
  std::size_t refused = 0;
  // Only errors with these two codes count as refusals. The log must have exactly one line for
  // each of them, compared at the end of the test.
  for (const geometry::Issue& i : r->sheets[0].issues)
    refused += i.severity == geometry::Severity::Error && (i.code == geometry::IssueCode::InvalidGcode ||
                                                           i.code == geometry::IssueCode::OutsideBed)
                   ? 1
                   : 0;
  ASSERT_GT(refused, 0u);
  ASSERT_EQ(lock_inner(state)->generated.size(), 1u);
  // The sheet has its slot, but no program in it.
  EXPECT_FALSE(lock_inner(state)->generated[0]);
  const auto lines = log.lines();
  EXPECT_EQ(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find("G-code held back: ") != std::string::npos && l.find("sheet=1") != std::string::npos;
            })),
            refused);
}

// Three copies are on the sheet, but just the one whose part is open and free of errors counts as
// placed.
TEST(Generate, WhatCountsAndWhatIsKept) {
  AppState state;
  const geometry::Part good = square_with_hole(1, 100.0);
  geometry::Part open = square_with_hole(2, 100.0);
  open.issues.push_back({geometry::Severity::Error, geometry::IssueCode::OpenContour, "open", open.id, {}, {}});
  const geometry::Part unknown = square_with_hole(3, 100.0);  // not open in this run
  set_up(state, corpus_mill_machine(), {good, open});
  auto r = generate(state, request_of(valid_mill_preset(), {copy_at(good, 1, kernel::P{100, 100}),
                                                            copy_at(open, 2, kernel::P{300, 100}),
                                                            copy_at(unknown, 3, kernel::P{500, 100})}));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->sheets.size(), 1u);
  EXPECT_EQ(r->sheets[0].placed, 1u);
  // The area used is that of the one good copy over the whole sheet of 1200 x 600 = 720000, not
  // over the part of it that can be cut.
  EXPECT_DOUBLE_EQ(r->sheets[0].utilization, good.area_mm2 / (1200.0 * 600.0));
  // The unknown part's copy and the open one are left out, not cut.
  EXPECT_GT(r->sheets[0].toolpath.stats.pierces, 0u);
  const auto inner = lock_inner(state);
  ASSERT_EQ(inner->generated.size(), 1u);
  ASSERT_TRUE(inner->generated[0]) << r->sheets[0].issues.size();
  const post::MillLimits want{18.0, 0.3, corpus_mill_machine().post.safe_height_mm};
  EXPECT_EQ(inner->generated[0]->check_limits, want);
}

// A line end closes its line and opens no new one, so "G0\nG1\n" has 2 lines and "\n" has 1. Text
// after the last line end counts as a line, and \r\n ends a line once.
TEST(Generate, LineCounts) {
  const struct {
    std::string_view text;
    std::uint64_t lines;
  } cases[] = {{"", 0}, {"G0\r\nG1", 2}, {"G0\nG1\n", 2}, {"\n", 1}, {"G0", 1}};
  for (const auto& c : cases) EXPECT_EQ(gcode_line_count(c.text), c.lines) << c.text;
}

TEST(Generate, BevelTracesOnlyForATiltingTorch) {
  // A 100 mm cut along x tilted 30 degrees: its trace lies beside it, at
  // tan(30 degrees) x (thickness + pivot height) for the row's bevel.
  std::vector<cam::ToolpathOp> ops{cam::Rapid{{10, 10}}, cam::Tilt{30, 0}, cam::Pierce{{10, 10}, {}},
                                   cam::Cut{cam::Line{{110, 10}}, 1000, cam::CutKind::Profile}, cam::TorchOff{}};
  core::MachineProfile head = corpus_plasma_machine();
  // The bevel head is optional on the machine and has to exist before its pivot height can be set.
  head.post.bevel = core::BevelHead{};
  head.post.bevel->pivot_height_mm = 4.0;
  core::ProcessPreset plasma = valid_plasma_preset();
  plasma.bevel = {core::BevelRow{30, 30, 1.5, 1000, 0}};
  core::ProcessPreset laser = valid_laser_preset(1);
  // The laser preset gets the very same bevel row, so the empty answer below is due to the process
  // and not to a missing row.
  laser.bevel = plasma.bevel;
  const auto traces = sheet_bevel_traces(plasma, head, ops);
  ASSERT_EQ(traces.size(), 1u);
  ASSERT_GE(traces[0].size(), 4u);
  ASSERT_EQ(traces[0].size() % 2, 0u);
  const double off = std::tan(30.0 * std::numbers::pi / 180) * (plasma.thickness_mm + 4.0);
  EXPECT_NEAR(traces[0][0], 10.0, 1e-9);
  // A trace is a flat list of x and y, so the last x is at size - 2 and the odd indexes are the y
  // values. All of them lie below the cut by the same offset.
  EXPECT_NEAR(traces[0][traces[0].size() - 2], 110.0, 1e-9);
  for (std::size_t k = 1; k < traces[0].size(); k += 2) EXPECT_NEAR(traces[0][k], 10.0 - off, 1e-9);
  EXPECT_TRUE(sheet_bevel_traces(laser, head, ops).empty());
  EXPECT_TRUE(sheet_bevel_traces(plasma, corpus_plasma_machine(), ops).empty());
}

// The list grows from step to step and the highest index so far decides: an unplaced copy alone
// gives 0, index 2 gives 3, and 999 gives 1000, the most allowed. Index 1000 would be sheet 1001
// and is refused.
TEST(SheetCount, HighestIndexPlusOneBounded) {
  const geometry::Part part = square_with_hole(1, 10.0);
  std::vector<geometry::Instance> copies{copy_at(part, 1, std::nullopt)};
  EXPECT_EQ(sheet_count(copies).value(), 0u);
  copies.push_back(copy_at(part, 2, kernel::P{0, 0}, 2));
  EXPECT_EQ(sheet_count(copies).value(), 3u);
  copies.push_back(copy_at(part, 3, kernel::P{0, 0}, 999));
  EXPECT_EQ(sheet_count(copies).value(), 1000u);
  copies.push_back(copy_at(part, 4, kernel::P{0, 0}, 1000));
  auto over = sheet_count(copies);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "This job has copies on sheet 1001. A job can have at most 1000 sheets.");
}

}  // namespace
}  // namespace torvane::app
