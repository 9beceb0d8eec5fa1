/*
 * Checks the two steps of editing a part: check_part_edit lists the messages for a bad request,
 * and apply_part_edit builds a part under a new id from the old part and the request. All tests
 * but AreaAndBoxOfTheNewPart start from sample_part, and their expected values rely on its
 * indices, contour ids, loop directions and issue points. A shape that leaves its list is dropped
 * or turns up in another one, and the bevels of a hole that leaves go with it. apply_part_edit
 * does not depend on the check having passed: one test hands it a hole id that the check reports
 * as missing.
 */
#include "geometry/part_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;
using Messages = std::vector<std::string>;

const std::string depth_msg = "A depth must be more than 0.";
const std::string missing_msg =
    "Something you picked isn't on the part any more. Close the part editor and open it again.";
const std::string islands_kind_msg = "A pocket with islands stays a pocket. Delete it to change it.";
const std::string cut_open_msg = "Only a closed shape can be cut through.";
const std::string cut_islands_msg = "A pocket with islands can't be cut through. Delete it instead.";
const std::string pocket_open_msg = "Only a closed shape can be a pocket.";
const std::string drill_msg = "Only a round shape can be drilled.";
const std::string angle_msg = "A bevel angle must be more than 0\u00B0 and at most 60\u00B0.";

base::Uuid uuid_of(std::uint8_t last) {
  base::Uuid id;
  id.bytes[15] = last;
  return id;
}
const base::Uuid old_id = uuid_of(1);
const base::Uuid new_id = uuid_of(2);

Pline square(double x0, double y0, double side, bool ccw) {
  std::vector<PlineVertex> v{{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0},
                             {x0, y0 + side, 0}};
  // Swapping the second and fourth corners reverses the direction but keeps the first corner.
  // Segment 0 is therefore the bottom edge of a counter-clockwise square and the left edge of a
  // clockwise one.
  if (!ccw) std::swap(v[1], v[3]);
  return Pline{v, true};
}

// Two half circles: a bulge is the tangent of a quarter of the arc's angle, so 180 degrees give 1,
// and the sign sets the direction. The contour has two vertices, hence only segments 0 and 1.
Pline circle(double cx, double cy, double r, bool ccw) {
  const double b = ccw ? 1.0 : -1.0;
  return Pline{{{cx - r, cy, b}, {cx + r, cy, b}}, true};
}

Pline line(P a, P b) { return Pline{{{a.x, a.y, 0}, {b.x, b.y, 0}}, false}; }

Issue issue(IssueCode code, Severity severity, P at) {
  return Issue{severity, code, "text", old_id, std::nullopt, at};
}

EdgeBevel bevel(std::uint32_t contour, std::optional<std::uint32_t> segment, double angle) {
  return EdgeBevel{contour, segment, Bevel{Bevel::V{angle}}};
}

// Outline 0 (100 x 100), hole 1 (a 10 x 10 square) and hole 2 (a circle);
// marks: closed ccw square, closed cw square, open line; open lines at y = 80
// and y = 90; features: a pocket with an island, an engraved square, a
// clockwise drill circle, an engraved open line.
Part sample_part() {
  // The first two issues share one point but differ in code, and the open-contour issues have both
  // severities. These differences let the issue test tell which property decides. The last issue
  // lies 0.02 inside the left edge of hole 1, not exactly on it.
  Part part = new_part_with_issues(
      old_id, "bracket", PartSource{"bracket.dxf", "ab", Units::mm},
      Contour{0, square(0, 0, 100, true), ContourRole::Outer},
      {Contour{1, square(10, 10, 10, false), ContourRole::Hole},
       Contour{2, circle(50, 50, 3, false), ContourRole::Hole}},
      {issue(IssueCode::OpenContour, Severity::Error, {20, 80}),
       issue(IssueCode::UnitsMissing, Severity::Warning, {20, 80}),
       issue(IssueCode::OpenContour, Severity::Warning, {20, 90}),
       issue(IssueCode::OpenContour, Severity::Error, {10.02, 15})});
  part.marks = {Mark{square(60, 60, 10, true)}, Mark{square(75, 60, 10, false)},
                Mark{line({60, 75}, {70, 75})}};
  part.open_lines = {OpenLine{line({10, 80}, {30, 80}), {20, 80}},
                     OpenLine{line({10, 90}, {30, 90}), {20, 90}}};
  // The island has id 1, the same as a hole of the part, so an id alone does not tell the two
  // apart.
  part.features = {
      Feature{FeatureKind::Pocket, "P", 2.0, square(60, 20, 20, true),
              {Contour{1, square(65, 25, 5, false), ContourRole::Hole}}},
      Feature{FeatureKind::Engrave, "E", 1.0, square(10, 40, 10, false), {}},
      Feature{FeatureKind::Drill, "D", 4.0, circle(85, 85, 2, false), {}},
      Feature{FeatureKind::Engrave, "E", std::nullopt, line({40, 90}, {50, 90}), {}},
  };
  // The list is not in contour order, and one entry covers a single segment while the others cover
  // whole contours.
  part.bevels = {bevel(0, std::nullopt, 30), bevel(2, std::nullopt, 45), bevel(1, 0, 20)};
  return part;
}

// The old part as it would be under the new id with nothing changed.
Part renamed(Part part) {
  part.id = new_id;
  // Each issue carries the part's id as well, so a comparison of whole parts fails unless both
  // places change.
  for (Issue& i : part.issues) i.part_id = new_id;
  return part;
}

// The depth message comes first even when the bad depth is in a later list than another fault, as
// the last case shows. The other messages follow in the order the faults are met, and a repeated
// one is listed once.
TEST(CheckPartEdit, MessagesInOrderEachOnce) {
  const Part part = sample_part();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // C++20 wants designated initializers in the order the members are declared, so a new case has
  // to name the lists of PartEdit in that order or it will not compile. Some cases sit at a limit:
  // the part has three marks and two open lines, so indices 3 and 2 are the first missing ones.
  // Hole id 2^32 + 1 would become the existing hole 1 if cut to 32 bits. The drilled pocket with
  // islands is square too, yet gives only the islands message.
  const struct {
    const char* what;
    PartEdit edit;
    Messages expected;
  } cases[] = {
      {"depth 0 on a missing hole", {.mill_holes = {{99, FeatureKind::Pocket, 0.0}}},
       {depth_msg, missing_msg}},
      {"three missing shapes",
       {.mill_holes = {{99, FeatureKind::Engrave, {}}},
        .mill_marks = {{3, FeatureKind::Engrave, {}}},
        .mill_open_lines = {{2, FeatureKind::Engrave, {}}}},
       {missing_msg}},
      {"depths not a number, infinite, negative",
       {.mill_marks = {{0, FeatureKind::Pocket, nan}},
        .mill_open_lines = {{0, FeatureKind::Engrave, inf}},
        .mill_features = {{1, FeatureKind::Engrave, -1.0}}},
       {depth_msg}},
      {"no depth, and a hole id past 32 bits",
       {.mill_holes = {{2, FeatureKind::Drill, {}}, {(1ull << 32) + 1, FeatureKind::Engrave, {}}}},
       {missing_msg}},
      {"square hole drilled", {.mill_holes = {{1, FeatureKind::Drill, 3.0}}}, {drill_msg}},
      {"open line as pocket", {.mill_open_lines = {{0, FeatureKind::Pocket, 1.0}}},
       {pocket_open_msg}},
      {"open line and open mark engraved, closed mark a pocket",
       {.mill_marks = {{2, FeatureKind::Engrave, {}}, {1, FeatureKind::Pocket, 1.0}},
        .mill_open_lines = {{0, FeatureKind::Engrave, 1.0}}},
       {}},
      {"pocket with islands drilled, then the same as a pocket",
       {.mill_features = {{0, FeatureKind::Drill, 3.0}, {0, FeatureKind::Pocket, 3.0}}},
       {islands_kind_msg}},
      {"feature kinds", {.mill_features = {{1, FeatureKind::Drill, {}}, {3, FeatureKind::Pocket, {}}, {9, FeatureKind::Pocket, {}}}},
       {drill_msg, pocket_open_msg, missing_msg}},
      {"cut features", {.cut_features = {0, 3, 1, 4}},
       {cut_islands_msg, cut_open_msg, missing_msg}},
      {"bevel segment equal to the vertex count", {.bevels = std::vector{bevel(0, 4, 30)}},
       {missing_msg}},
      {"bevel segment one less", {.bevels = std::vector{bevel(0, 3, 30), bevel(2, 1, 30)}}, {}},
      {"bevel on a missing contour with a bad angle",
       {.bevels = std::vector{bevel(7, std::nullopt, 75), bevel(1, std::nullopt, 0)}},
       {missing_msg, angle_msg}},
      {"deletion and mark lists are not checked",
       {.holes = {9}, .marks = {9}, .open_lines = {9}, .mark_holes = {9}, .mark_open_lines = {9},
        .cut_marks = {2, 9}, .features = {9}},
       {}},
      {"depth message first, whatever the list", {.mill_holes = {{1, FeatureKind::Drill, {}}},
        .mill_features = {{2, FeatureKind::Drill, 0.0}}},
       {depth_msg, drill_msg}},
  };
  // All cases fail on this same line, so the text after << is what names the one at fault.
  for (const auto& c : cases) EXPECT_EQ(check_part_edit(part, c.edit), c.expected) << c.what;
}

TEST(ApplyPartEdit, CutThroughShapesTakeIdsAfterTheHighestOld) {
  // Hole 2 is deleted, yet the new ids start at 3: the highest id is taken from the old part.
  // Reusing 2 would let the old bevel on contour 2 attach to a new hole.
  const Part part = sample_part();
  const Part out = apply_part_edit(part, {.holes = {2}, .cut_marks = {0, 1}, .cut_features = {1}},
                                   new_id);
  ASSERT_EQ(out.holes.size(), 4u);
  std::vector<std::uint32_t> ids;
  // The first mark was drawn counter-clockwise, so a negative area for every hole shows that
  // cutting turns it clockwise.
  for (const Contour& h : out.holes) {
    ids.push_back(h.id);
    EXPECT_EQ(h.role, ContourRole::Hole);
    EXPECT_LT(kernel::pline_signed_area(h.pline), 0.0) << h.id;
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3, 4, 5}));
  EXPECT_EQ(out.holes[2].pline, part.marks[1].pline);  // already clockwise: unchanged
  EXPECT_EQ(out.holes[3].pline, part.features[1].outline);
  EXPECT_EQ(out.marks, std::vector{part.marks[2]});
  EXPECT_EQ(out.features, (std::vector{part.features[0], part.features[2], part.features[3]}));
  // Bevels on the deleted hole go; the new holes have none.
  EXPECT_EQ(out.bevels, (std::vector{part.bevels[0], part.bevels[2]}));
  // Hole 1, two marks and one feature take 100 each, which leaves 9600. The deleted circle no
  // longer counts, so no multiple of pi remains.
  EXPECT_DOUBLE_EQ(out.area_mm2, 10000 - 100 - 100 - 100 - 100);
}

TEST(ApplyPartEdit, MilledShapesBecomeFeaturesInOrder) {
  const Part part = sample_part();
  const Part out = apply_part_edit(part,
                                   {.mill_holes = {{1, FeatureKind::Pocket, 2.5}},
                                    .mill_marks = {{1, FeatureKind::Engrave, {}}},
                                    .mill_open_lines = {{0, FeatureKind::Engrave, 0.5}}},
                                   new_id);
  ASSERT_EQ(out.features.size(), 7u);
  // The old features keep their indices; the milled shapes are appended behind them, first holes,
  // then marks, then open lines.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.features[i], part.features[i]) << i;
  // The hole runs clockwise, and a closed shape milled as a pocket ends up counter-clockwise.
  // Using pline_invert here avoids spelling out which vertex comes first.
  Pline ccw_hole = part.holes[0].pline;
  kernel::pline_invert(ccw_hole);
  EXPECT_EQ(out.features[4], (Feature{FeatureKind::Pocket, "", 2.5, ccw_hole, {}}));
  // An engraving keeps the direction it was drawn in.
  EXPECT_EQ(out.features[5], (Feature{FeatureKind::Engrave, "", std::nullopt, part.marks[1].pline, {}}));
  EXPECT_EQ(out.features[6], (Feature{FeatureKind::Engrave, "", 0.5, part.open_lines[0].pline, {}}));
  EXPECT_EQ(out.holes, std::vector{part.holes[1]});
  EXPECT_EQ(out.marks, (std::vector{part.marks[0], part.marks[2]}));
  EXPECT_EQ(out.open_lines, std::vector{part.open_lines[1]});

  // The same hole engraved instead of pocketed stays clockwise, so the kind decides about the
  // turn, not the list the shape came from.
  const Part engraved = apply_part_edit(part, {.mill_holes = {{1, FeatureKind::Engrave, 1.0}}}, new_id);
  EXPECT_EQ(engraved.features.back().outline, part.holes[0].pline);
}

TEST(ApplyPartEdit, FirstRuleThatAppliesDecides) {
  const Part part = sample_part();
  // Deleted beats marked; milled beats marked; the first milling entry counts.
  const Part out = apply_part_edit(
      part,
      {.holes = {1}, .mark_holes = {1, 2},
       .mill_holes = {{(1ull << 32) + 1, FeatureKind::Pocket, {}}, {2, FeatureKind::Drill, 1.0},
                      {2, FeatureKind::Engrave, 2.0}}},
      new_id);
  // Hole 1 is both deleted and marked, hole 2 both marked and milled. Neither may reach the marks.
  EXPECT_TRUE(out.holes.empty());
  EXPECT_EQ(out.marks, part.marks);
  // Four old features and one new: the entry for 2^32 + 1 matches no hole, and the second entry
  // for hole 2 adds nothing.
  ASSERT_EQ(out.features.size(), 5u);
  EXPECT_EQ(out.features[4].kind, FeatureKind::Drill);
  EXPECT_EQ(out.features[4].depth_mm, 1.0);
  EXPECT_GT(kernel::pline_signed_area(out.features[4].outline), 0.0);
  // Marked holes and open lines follow the old marks, unchanged.
  const Part marked = apply_part_edit(part, {.mark_holes = {2, 1}, .mark_open_lines = {1}}, new_id);
  // The request lists hole 2 before hole 1, but the marks come out in the part's hole order. The
  // holes also stay clockwise, because marking does not turn a loop.
  EXPECT_EQ(marked.marks, (std::vector{part.marks[0], part.marks[1], part.marks[2],
                                       Mark{part.holes[0].pline}, Mark{part.holes[1].pline},
                                       Mark{part.open_lines[1].pline}}));
}

TEST(ApplyPartEdit, OpenContourIssuesOfLeavingShapesAreDropped) {
  const Part part = sample_part();
  const auto kept_points = [&](const PartEdit& edit) {
    std::vector<std::pair<IssueCode, P>> out;
    for (const Issue& i : apply_part_edit(part, edit, new_id).issues) {
      EXPECT_EQ(i.part_id, new_id);
      // Reading the point without a test relies on sample_part giving each issue one.
      out.emplace_back(i.code, *i.at);
    }
    return out;
  };
  using V = std::vector<std::pair<IssueCode, P>>;
  const auto open = IssueCode::OpenContour;
  const auto units = IssueCode::UnitsMissing;
  // The units issue at the same point stays, so the code counts as well as the place.
  EXPECT_EQ(kept_points({.open_lines = {0}}),
            (V{{units, {20, 80}}, {open, {20, 90}}, {open, {10.02, 15}}}));
  // The issue dropped here is only a warning: severity makes no difference.
  EXPECT_EQ(kept_points({.mill_open_lines = {{1, FeatureKind::Engrave, {}}}}),
            (V{{open, {20, 80}}, {units, {20, 80}}, {open, {10.02, 15}}}));
  // 0.02 from the left edge of hole 1, whether it is deleted, marked or milled.
  for (const PartEdit& edit : {PartEdit{.holes = {1}}, PartEdit{.mark_holes = {1}},
                               PartEdit{.mill_holes = {{1, FeatureKind::Engrave, {}}}}}) {
    EXPECT_EQ(kept_points(edit), (V{{open, {20, 80}}, {units, {20, 80}}, {open, {20, 90}}}));
  }
  // No issue lies near mark 0, so deleting it leaves all four.
  EXPECT_EQ(kept_points({.marks = {0}}).size(), 4u);
}

TEST(ApplyPartEdit, AreaAndBoxOfTheNewPart) {
  const Part part = new_part_with_issues(old_id, "plate", {}, Contour{0, square(0, 0, 100, true)},
                                         {Contour{1, square(45, 45, 10, false), ContourRole::Hole}},
                                         {});
  // Fixes the starting point, 10000 - 100, so that the 10000 below can only come from the hole
  // being gone. Whole-number coordinates allow an exact comparison.
  ASSERT_EQ(part.area_mm2, 9900);
  const Part out = apply_part_edit(part, {.holes = {1}}, new_id);
  EXPECT_EQ(out.area_mm2, 10000);
  EXPECT_EQ(out.bbox, part.bbox);
  EXPECT_EQ(out.id, new_id);
  EXPECT_EQ(out.name, "plate");
}

TEST(ApplyPartEdit, BevelsKeptReplacedOrCleared) {
  const Part part = sample_part();
  // With no bevel list in the edit the old entries are kept, except those on a hole that leaves.
  EXPECT_EQ(apply_part_edit(part, {.holes = {2}}, new_id).bevels,
            (std::vector{part.bevels[0], part.bevels[2]}));
  // An empty list is not the same as no list: it replaces the old bevels with nothing.
  EXPECT_TRUE(apply_part_edit(part, {.bevels = std::vector<EdgeBevel>{}}, new_id).bevels.empty());
  const std::vector<EdgeBevel> given{bevel(2, 1, 10), bevel(1, std::nullopt, 15), bevel(0, 2, 5)};
  EXPECT_EQ(apply_part_edit(part, {.bevels = given}, new_id).bevels, given);
  // A list given with the edit is filtered too: hole 2 becomes a mark, so its entry in the new
  // list is dropped.
  EXPECT_EQ(apply_part_edit(part, {.mark_holes = {2}, .bevels = given}, new_id).bevels,
            (std::vector{given[1], given[2]}));
}

// An open mark cannot be cut through; it is left as it is, and the check says
// nothing about it.
TEST(ApplyPartEdit, OpenMarkInCutMarksChangesNothing) {
  const Part part = sample_part();
  const PartEdit edit{.cut_marks = {2}};
  EXPECT_TRUE(check_part_edit(part, edit).empty());
  // Comparing whole parts also covers the recomputed area and box and shows that the mark was
  // neither moved nor lost.
  EXPECT_EQ(apply_part_edit(part, edit, new_id), renamed(part));
}

TEST(ApplyPartEdit, RemillingAtTheSameKindOnlyTurnsClosedPocketsAndDrills) {
  const Part part = sample_part();
  PartEdit edit;
  // Asks for each feature's present kind and depth, so any difference in the result comes from the
  // milling step itself.
  for (std::size_t i = 0; i < part.features.size(); ++i) {
    edit.mill_features.push_back({i, part.features[i].kind, part.features[i].depth_mm});
  }
  Part expected = renamed(part);
  // The pocket already runs counter-clockwise, and engravings keep their direction whether closed
  // or open, which leaves this one loop to turn.
  kernel::pline_invert(expected.features[2].outline);  // the clockwise drill circle
  EXPECT_EQ(apply_part_edit(part, edit, new_id), expected);
  // A new depth, or none, replaces the old; layer and islands stay.
  const Part out = apply_part_edit(part, {.mill_features = {{0, FeatureKind::Pocket, 3.0},
                                                           {1, FeatureKind::Engrave, {}}}}, new_id);
  EXPECT_EQ(out.features[0].depth_mm, 3.0);
  EXPECT_EQ(out.features[0].islands, part.features[0].islands);
  EXPECT_EQ(out.features[0].layer, "P");
  // An entry without a depth clears the old 1.0; it does not mean that the depth is kept.
  EXPECT_EQ(out.features[1].depth_mm, std::nullopt);
}

}  // namespace
}  // namespace torvane::geometry
