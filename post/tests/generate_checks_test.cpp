#include "post/generate_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::post {
namespace {

geometry::Part box_part(unsigned id, std::string name, double w, double h) {
  const std::vector<kernel::P> pts{{0, 0}, {w, 0}, {w, h}, {0, h}};
  return geometry::new_part_with_issues(base::uuid_from_value(id), std::move(name), {},
                                        {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer}, {},
                                        {});
}

geometry::Instance copy_of(const geometry::Part& part, unsigned id, double x, double y) {
  geometry::Instance c;
  c.id = base::uuid_from_value(1000 + id);
  c.part_id = part.id;
  c.placed = geometry::Placement{x, y, 0.0, false, 0};
  return c;
}

core::ProcessPreset preset(core::Process process, double kerf, double spacing) {
  core::ProcessPreset p;
  p.process = process;
  p.kerf_mm = kerf;
  p.part_spacing_mm = spacing;
  p.edge_margin_mm = 10.0;
  if (process == core::Process::Mill) {
    p.mill = core::MillSettings{};
    p.mill->tool_diameter_mm = 6.5;
  }
  return p;
}

TEST(GenerateChecks, FindingsWordedAsIssues) {
  const std::vector<geometry::Part> parts = {box_part(1, "Bracket", 50, 50), box_part(2, "Flange", 50, 50)};
  const std::vector<geometry::Instance> copies = {copy_of(parts[0], 1, 100, 100), copy_of(parts[0], 2, 200, 100),
                                                  copy_of(parts[1], 3, 300, 100)};
  const base::Uuid a = copies[0].id, b = copies[1].id, f = copies[2].id;
  using nest::ConflictKind;
  using geometry::Severity;
  struct Case {
    nest::LayoutConflict finding;
    core::ProcessPreset preset;
    core::WorkUnits units;
    Severity severity;
    geometry::IssueCode code;
    std::string message;
  };
  const auto plasma = preset(core::Process::Plasma, 1.5, 3.0);
  const auto mm = core::WorkUnits::mm;
  const Case cases[] = {
      {{a, b, ConflictKind::Overlap, {1, 2}, 0.0}, plasma, mm, Severity::Error, geometry::IssueCode::Overlap,
       "Two Bracket parts overlap. Move them apart."},
      {{a, f, ConflictKind::Overlap, {1, 2}, 0.0}, plasma, mm, Severity::Error, geometry::IssueCode::Overlap,
       "Bracket and Flange overlap. Move them apart."},
      {{a, b, ConflictKind::TooClose, {1, 2}, 0.5}, plasma, mm, Severity::Error, geometry::IssueCode::SpacingTooSmall,
       "Two Bracket parts are 0.5 mm apart, less than the 1.5 mm kerf, so the cut would damage them. Move them "
       "apart."},
      {{a, b, ConflictKind::TooClose, {1, 2}, 0.5}, preset(core::Process::Plasma, 0.2, 3.0), mm, Severity::Warning,
       geometry::IssueCode::SpacingTooSmall, "Two Bracket parts are 0.5 mm apart, closer than the 3 mm part spacing."},
      {{a, b, ConflictKind::TooClose, {1, 2}, 2.0}, preset(core::Process::Mill, 0.0, 8.0), mm, Severity::Error,
       geometry::IssueCode::SpacingTooSmall,
       "Two Bracket parts are 2 mm apart, less than the 6.5 mm tool, so the cut would damage them. Move them "
       "apart."},
      {{a, b, ConflictKind::TooClose, {1, 2}, 12.7}, preset(core::Process::Plasma, 1.5, 25.4), core::WorkUnits::in,
       Severity::Warning, geometry::IssueCode::SpacingTooSmall,
       "Two Bracket parts are 0.5 in apart, closer than the 1 in part spacing."},
      {{a, std::nullopt, ConflictKind::OffSheet, {1, 2}, 0.0}, plasma, mm, Severity::Error,
       geometry::IssueCode::OutsideSheet, "Bracket goes past the sheet edge. Move it onto the sheet."},
      {{f, std::nullopt, ConflictKind::InMargin, {1, 2}, 0.0}, plasma, mm, Severity::Warning,
       geometry::IssueCode::OutsideSheet, "Flange is inside the 10 mm edge margin."},
      {{a, std::nullopt, ConflictKind::EarlierCut, {1, 2}, 0.0}, plasma, mm, Severity::Error,
       geometry::IssueCode::EarlierCut, "Bracket sits where this piece was already cut. Move it onto solid steel."},
      {{a, std::nullopt, ConflictKind::EarlierCut, {1, 2}, 0.1}, plasma, mm, Severity::Warning,
       geometry::IssueCode::EarlierCut,
       "Bracket is 0.1 mm from where this piece was already cut, closer than the 12.7 mm clearance. A sheet put "
       "back on the table may sit a little off."},
      {{a, b, ConflictKind::KerfApart, {1, 2}, 1.5}, plasma, mm, Severity::Warning,
       geometry::IssueCode::SpacingTooSmall,
       "Two Bracket parts are a kerf apart but not in a full block, so the edge they share would be cut twice. "
       "Arrange again with Share Cuts on, or move them apart."},
  };
  for (const Case& c : cases) {
    const geometry::Issue issue = describe_layout_finding(c.finding, parts, copies, c.preset, 12.7, c.units);
    EXPECT_EQ(issue.message, c.message);
    EXPECT_EQ(issue.severity, c.severity) << c.message;
    EXPECT_EQ(issue.code, c.code) << c.message;
    EXPECT_EQ(issue.at, c.finding.at);
    EXPECT_EQ(issue.instance_id, c.finding.instance_id);
    EXPECT_EQ(issue.part_id, c.finding.instance_id == f ? parts[1].id : parts[0].id);
  }
  // A copy that isn't among the sheet's: no part id.
  const nest::LayoutConflict stray{base::uuid_from_value(9), std::nullopt, ConflictKind::OffSheet, {0, 0}, 0.0};
  EXPECT_FALSE(describe_layout_finding(stray, parts, copies, plasma, 12.7, mm).part_id);
}

TEST(GenerateChecks, LayoutCheckOfOneSheet) {
  const std::vector<geometry::Part> parts = {box_part(1, "Bracket", 50, 50)};
  const std::vector<geometry::Instance> copies = {copy_of(parts[0], 1, 100, 100), copy_of(parts[0], 2, 120, 100)};
  const geometry::Sheet sheet{1000.0, 500.0, std::nullopt, {}};
  const core::ProcessPreset p = preset(core::Process::Plasma, 1.5, 3.0);
  const auto findings = check_layout_for_generate(parts, copies, sheet, p, 12.7);
  const auto issues = layout_findings_to_issues(findings, parts, copies, p, 12.7, core::WorkUnits::mm);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, "Two Bracket parts overlap. Move them apart.");
  EXPECT_EQ(issues[0].instance_id, copies[0].id);
}

}  // namespace
}  // namespace torvane::post
