// A generated job of three sheets for the generate answer's tests and its
// recorded text: sheet 1 with a pierce, lines, an arc, its offcuts cut off
// and the rest piece; sheet 2 a bevel cut with one tilted run and its trace;
// sheet 3 a marked sheet whose rest was looked for and too small. The
// blocked variant turns sheet 2 into the sheet without parts.
#pragma once

#include "app/forms/generate_forms.hpp"
#include "base/uuid.hpp"
#include "core/files/names.hpp"

namespace torvane::app::forms::fixture {

inline base::Uuid copy_id() { return *base::read_uuid("c56a4180-65aa-42ec-a945-5fd21dec0538"); }

inline cam::Toolpath plate_toolpath() {
  cam::Toolpath t;
  t.ops = {cam::Comment{"Bracket (1 of 2)"},
           cam::Rapid{{10, 5}},
           cam::Pierce{{10, 5}, {copy_id(), 1}},
           cam::Cut{cam::Line{{14, 5}}, 2000, cam::CutKind::LeadIn},
           cam::Cut{cam::Arc{{24, 5}, {19, 5}, true}, 2000, cam::CutKind::Profile},
           cam::Cut{cam::Line{{14, 5}}, 2000, cam::CutKind::Profile},
           cam::TorchOff{}};
  t.stats = {1, 29.707963267948966, 11.180339887498949, 1.6912389380784688};
  return t;
}

inline cam::Toolpath bevel_toolpath() {
  cam::Toolpath t;
  t.ops = {cam::Rapid{{100, 50}},
           cam::Pierce{{100, 50}, {copy_id(), cam::no_part_contour_id}},
           cam::Tilt{30, 0.75},
           cam::TiltCut{cam::Line{{150, 50}}, 30, 1500, cam::CutKind::Profile},
           cam::Tilt{0, 0.75},
           cam::TorchOff{}};
  t.stats = {1, 50, 111.80339887498948, 4.5};
  return t;
}

inline cam::Toolpath marked_toolpath() {
  cam::Toolpath t;
  t.ops = {cam::MarkOn{{20, 20}}, cam::Cut{cam::Line{{40, 20}}, 3000, cam::CutKind::Mark}, cam::MarkOff{}};
  t.stats = {0, 0, 0, 0.4};
  return t;
}

inline geometry::Issue sheet_warning(std::string message) {
  geometry::Issue issue;
  issue.severity = geometry::Severity::Warning;
  issue.code = geometry::IssueCode::LeadInConflict;
  issue.message = std::move(message);
  issue.instance_id = copy_id();
  issue.at = kernel::P{10, 5};
  return issue;
}

inline GenerateResult three_sheet_result() {
  const std::string file_name = core::gcode_file_name("Bracket", "mild-steel-6mm", "nc");
  GenerateResult r;
  r.file_name = file_name;
  r.hot_folder = "/media/u/TABLE";
  r.sheets.resize(3);
  for (std::size_t i = 0; i < 3; ++i) {
    r.sheets[i].file_name = core::sheet_numbered_file_name(file_name, i, 3);
    r.sheets[i].gcode_ready = true;
  }
  SheetResult& plate = r.sheets[0];
  plate.issues = {sheet_warning("The lead-in of Bracket was shortened to stay clear of the next part.")};
  plate.toolpath = plate_toolpath();
  plate.op_seconds = {0, 0.05, 0.5, 0.12, 0.47123889803846897, 0.3, 0};
  plate.line_count = 42;
  plate.utilization = 0.375;
  plate.placed = 2;
  plate.offcuts = {cam::OffcutPiece{"Offcut 1", {{2500, 0}, {3000, 1500}}}};
  plate.offcuts_cut = true;
  plate.rest = cam::OffcutPiece{"Rest of Sheet", {{1200.5, 0}, {2500, 1500}}};
  plate.rest_looked = true;
  SheetResult& bevel = r.sheets[1];
  bevel.toolpath = bevel_toolpath();
  bevel.op_seconds = {0.75, 0.5, 0.75, 2, 0.75, 0};
  bevel.line_count = 17;
  bevel.utilization = 0.125;
  bevel.placed = 1;
  bevel.bevel_traces = {{100, 50.75, 100.5, 50.75, 101, 50.75}};
  SheetResult& marked = r.sheets[2];
  marked.toolpath = marked_toolpath();
  marked.op_seconds = {0, 0.4, 0};
  marked.line_count = 9;
  marked.utilization = 0.0625;
  marked.placed = 1;
  marked.rest_looked = true;
  core::CostQuote cost;
  cost.currency = "EUR";
  cost.area_mm2 = 1687500;
  cost.weight_kg = 79.48125;
  cost.material = 95.3775;
  cost.time_s = 6.591238938078469;
  cost.machine = 0.16478097345196172;
  cost.setup = 15;
  cost.cost = 110.54228097345196;
  cost.markup_percent = 20;
  cost.price = 132.65073716814235;
  r.cost = cost;
  return r;
}

// Sheet 2 of the job above without parts: blocked, so the job has no quote;
// the machine has no table folder.
inline GenerateResult blocked_sheet_result() {
  GenerateResult r = three_sheet_result();
  SheetResult blocked;
  blocked.blocked = true;
  geometry::Issue unplaced;
  unplaced.code = geometry::IssueCode::Unplaced;
  unplaced.message = "Sheet 2 has no parts. Move some onto it, or off the sheets after it.";
  blocked.issues = {unplaced};
  blocked.file_name = r.sheets[1].file_name;
  r.sheets[1] = blocked;
  r.cost.reset();
  r.hot_folder.reset();
  return r;
}

}  // namespace torvane::app::forms::fixture
