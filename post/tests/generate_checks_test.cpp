/*
 * Pins down how layout findings and milled features become issues, to the exact sentence.
 * Hand-made findings go straight to describe_layout_finding, and then one real overlap runs
 * through check_layout_for_generate and layout_findings_to_issues. For milling, one part's
 * features are placed for three copies and handed to check_milled_features with a planner stub, so
 * that what reaches the planner can be compared with what is reported. The builders use fixed ids
 * and sizes, and the expected names and numbers follow from them.
 */
#include "post/generate_checks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "geometry/feature_check.hpp"
#include "kernel/pline.hpp"

namespace torvane::post {
namespace {

geometry::Part box_part(unsigned id, std::string name, double w, double h) {
  const std::vector<kernel::P> pts{{0, 0}, {w, 0}, {w, h}, {0, h}};
  return geometry::new_part_with_issues(base::uuid_from_value(id), std::move(name), {},
                                        {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer}, {},
                                        {});
}

// x and y say where the centre of the part's box goes, not its corner: a 50 x 50 box at (100, 100)
// covers 75 to 125 both ways. Ids start from 1000 to stay apart from the small part ids.
geometry::Instance copy_of(const geometry::Part& part, unsigned id, double x, double y) {
  geometry::Instance c;
  c.id = base::uuid_from_value(1000 + id);
  c.part_id = part.id;
  c.placed = geometry::Placement{x, y, 0.0, false, 0};
  return c;
}

// The 10 mm edge margin and the 6.5 mm tool are quoted in expected sentences below, so changing
// either here means changing those strings too.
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

// The findings are written by hand, so wording, severity and code are checked without geometry.
// The copies' positions don't have to agree with them: the two said to overlap stand 100 mm apart.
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
  // For TooClose the gap is held against the cut width first: 0.5 mm under a 1.5 mm kerf is an
  // error, but over a 0.2 mm kerf and under the 3 mm spacing it is a warning. Milling compares
  // with the tool, so 2 mm under 6.5 mm is an error although the kerf is 0. In the inch row, 12.7
  // mm and 25.4 mm must read as 0.5 in and 1 in.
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
    // For EarlierCut the distance decides: 0 means the part lies on the old cut and is an error,
    // while 0.1 mm falls inside the 12.7 mm clearance passed here and is a warning.
    const geometry::Issue issue = describe_layout_finding(c.finding, parts, copies, c.preset, 12.7, c.units);
    EXPECT_EQ(issue.message, c.message);
    EXPECT_EQ(issue.severity, c.severity) << c.message;
    EXPECT_EQ(issue.code, c.code) << c.message;
    EXPECT_EQ(issue.at, c.finding.at);
    EXPECT_EQ(issue.instance_id, c.finding.instance_id);
    // A finding about two copies is filed under its first, so the Bracket and Flange overlap
    // carries the Bracket's part id. Only the row that starts with f gives the Flange's.
    EXPECT_EQ(issue.part_id, c.finding.instance_id == f ? parts[1].id : parts[0].id);
  }
  // A copy that isn't among the sheet's: no part id.
  const nest::LayoutConflict stray{base::uuid_from_value(9), std::nullopt, ConflictKind::OffSheet, {0, 0}, 0.0};
  EXPECT_FALSE(describe_layout_finding(stray, parts, copies, plasma, 12.7, mm).part_id);
}

TEST(GenerateChecks, LayoutCheckOfOneSheet) {
  const std::vector<geometry::Part> parts = {box_part(1, "Bracket", 50, 50)};
  // Boxes 50 mm wide centred at x = 100 and x = 120 cover 75 to 125 and 95 to 145, a 30 mm
  // overlap. Both are clear of the sheet's 10 mm margin, so nothing else is there to find.
  const std::vector<geometry::Instance> copies = {copy_of(parts[0], 1, 100, 100), copy_of(parts[0], 2, 120, 100)};
  const geometry::Sheet sheet{1000.0, 500.0, std::nullopt, {}};
  const core::ProcessPreset p = preset(core::Process::Plasma, 1.5, 3.0);
  const auto findings = check_layout_for_generate(parts, copies, sheet, p, 12.7);
  const auto issues = layout_findings_to_issues(findings, parts, copies, p, 12.7, core::WorkUnits::mm);
  // The pair is reported once, not once from each side, and under the copy that comes first in the
  // list.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, "Two Bracket parts overlap. Move them apart.");
  EXPECT_EQ(issues[0].instance_id, copies[0].id);
}


// The outline's first vertex lies 15 mm left of and below the centre of a 50 mm box, so a copy
// placed at x = 100 has it at 85. No depth and a depth of 0 are different cases.
geometry::Feature feature(geometry::FeatureKind kind, std::optional<double> depth, std::string layer = "") {
  geometry::Feature f;
  f.kind = kind;
  f.depth_mm = depth;
  f.layer = std::move(layer);
  f.outline = kernel::pline_from_points(std::vector<kernel::P>{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
  return f;
}

// Features of a 6 mm stock: what is kept, what is left out with which
// sentence, names, placement and one report per message.
TEST(GenerateChecks, MilledFeatures) {
  using geometry::FeatureKind;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  geometry::Part part = box_part(1, "Bracket", 50, 50);
  // Two of these eight can be milled in 6 mm stock: the drill without a depth, which goes through,
  // and the 5.99 mm pocket. A depth equal to the thickness is refused, as are 0, NaN and, for
  // pockets and engravings, no depth. NaN compares false with every number, so a plain "0 or less"
  // test would not catch it.
  part.features = {feature(FeatureKind::Pocket, 0.0),      feature(FeatureKind::Drill, std::nullopt),
                   feature(FeatureKind::Pocket, 6.0),      feature(FeatureKind::Pocket, 5.99),
                   feature(FeatureKind::Pocket, std::nullopt, "POCKETS"),
                   feature(FeatureKind::Engrave, std::nullopt), feature(FeatureKind::Drill, 6.0, "HOLES"),
                   feature(FeatureKind::Pocket, nan)};
  // This copies the part, so its features have to be set first. The three copies then share it.
  auto shared = std::make_shared<const geometry::Part>(part);
  std::vector<PlacedCopy> copies;
  for (unsigned k = 0; k < 3; ++k) copies.push_back({copy_of(part, k, 100.0 + 100 * k, 100), shared});
  const std::vector<PlacedFeature> placed = placed_features_of_copies(copies);
  ASSERT_EQ(placed.size(), 24u);
  // Numbers count per kind, and a feature named by its layer still uses one up: the pocket on
  // POCKETS is the fourth, so the NaN pocket after it is Pocket 5.
  EXPECT_EQ(placed[2].name, "Pocket 2 in Bracket");
  EXPECT_EQ(placed[6].name, "The drill on layer HOLES in Bracket");
  EXPECT_EQ(placed[5].name, "Engraving 1 in Bracket");
  // The part's box centre (25, 25) goes to the placement's point.
  EXPECT_EQ(placed[0].outline.vertices.front().x, 100.0 - 15.0);
  EXPECT_EQ(placed[8].copy, copies[1].instance.id);

  core::ProcessPreset p = preset(core::Process::Mill, 0.0, 8.0);
  p.thickness_mm = 6.0;
  core::MachineProfile m;
  m.display_units = core::WorkUnits::mm;
  cam::MillParams params;
  params.thickness_mm = 6.0;
  std::vector<std::string> planned_names;
  // A stand-in planner: leaves the first kept feature out as each problem in turn.
  const FeaturePlanner planner = [&](std::span<const PlacedFeature> kept, const cam::MillParams&, double, double,
                                     bool) {
    for (const PlacedFeature& f : kept) planned_names.push_back(f.name);
    FeaturePlan plan;
    plan.steps = {cam::RapidZ{5.0}};
    // The numbers index the kept list, not placed: 0 and 1 are Drill 1 and Pocket 3 of the first
    // copy, 2 and 3 the same two of the second. Each name thus gets two different problems and two
    // sentences.
    plan.left_out = {{0, FeatureProblem::TooNarrow}, {1, FeatureProblem::BadIslands}, {2, FeatureProblem::TooBig},
                     {3, FeatureProblem::NotRound}};
    return plan;
  };
  std::vector<geometry::Issue> issues;
  const auto steps = check_milled_features(p, m, params, placed, issues, planner);
  // The stub's single step comes back although features were left out, so a left-out feature
  // doesn't cancel the rest of the milling.
  EXPECT_EQ(steps.size(), 1u);
  // Kept: the drill without depth and the 5.99 mm pocket, of each copy.
  EXPECT_EQ(planned_names, (std::vector<std::string>{"Drill 1 in Bracket", "Pocket 3 in Bracket", "Drill 1 in Bracket",
                                                     "Pocket 3 in Bracket", "Drill 1 in Bracket", "Pocket 3 in Bracket"}));
  std::vector<std::string> messages;
  for (const geometry::Issue& i : issues) messages.push_back(i.message);
  // Six refused features on three copies would make 18 errors. Equal sentences are merged, which
  // leaves six in the features' order, then the planner's four in the order it listed them.
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "Pocket 1 in Bracket has a depth of 0 mm. Double click the part to set one more than 0.",
                "Pocket 2 in Bracket is 6 mm deep, but the stock is only 6 mm thick. Double click the part to make it "
                "shallower, or to cut it through.",
                "The pocket on layer POCKETS in Bracket has no depth. Double click the part to set one, or name its "
                "layer with one, such as POCKET_6mm.",
                "Engraving 1 in Bracket has no depth. Double click the part to set one.",
                "The drill on layer HOLES in Bracket is 6 mm deep, but the stock is only 6 mm thick. Double click the "
                "part and clear its depth to drill it through.",
                "Pocket 5 in Bracket has a depth of nan. Double click the part to set one more than 0.",
                "Drill 1 in Bracket is narrower than the 6.5 mm tool, so Torvane left it out. Use a preset with a "
                "smaller tool, or double click the part to delete it.",
                geometry::pocket_skipped_message("Pocket 3 in Bracket"),
                "Drill 1 in Bracket is too big to clear with a 6.5 mm tool at this stepover, so Torvane left it out. "
                "Turn Pocket Stepover up in the preset, or use a larger tool.",
                "Pocket 3 in Bracket isn't round, so Torvane can't drill it and left it out. Make it a pocket, or "
                "redraw it as a circle in CAD.",
            }));
  // Reported once, with the first copy's id, as errors before the planning warnings.
  EXPECT_EQ(issues[0].instance_id, copies[0].instance.id);
  EXPECT_EQ(issues[0].severity, geometry::Severity::Error);
  EXPECT_EQ(issues.back().severity, geometry::Severity::Warning);
  EXPECT_EQ(issues[0].code, geometry::IssueCode::FeaturesLeftOut);

  std::vector<geometry::Issue> none;
  core::ProcessPreset plasma = preset(core::Process::Plasma, 1.5, 3.0);
  // With a plasma preset the same features give no steps and no issues, not even for the depths
  // refused above.
  EXPECT_TRUE(check_milled_features(plasma, m, params, placed, none, planner).empty());
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace torvane::post
