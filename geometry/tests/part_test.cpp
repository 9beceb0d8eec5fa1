/*
 * Checks how a part is put together and how it is read afterwards. new_part_with_issues takes the
 * contours and issues, works out area and box and stamps the part's id on the issues; the
 * remaining functions answer whether a part can be placed, which bevel applies to a side, and
 * which loops a part or feature has. Tests that need only geometry build their part with
 * part_from_outline, while those for placing and bevels fill a default Part by hand, because only
 * one list matters there.
 */
#include "geometry/part.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;
using kernel::Rect;

base::Uuid uuid_of(std::uint8_t last) {
  base::Uuid id;
  id.bytes[15] = last;
  return id;
}

Pline square(double x0, double y0, double side, bool ccw) {
  std::vector<PlineVertex> v{{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0},
                             {x0, y0 + side, 0}};
  // Exchanging these two corners reverses the loop and leaves its first vertex in place.
  if (!ccw) std::swap(v[1], v[3]);
  return Pline{v, true};
}

Contour contour(std::uint32_t id, Pline pl, ContourRole role) { return Contour{id, std::move(pl), role}; }

// The outline gets id 0, so the holes passed in should use other ids.
Part part_from_outline(Pline outline, std::vector<Contour> holes = {}) {
  return new_part_with_issues(uuid_of(1), "bracket", PartSource{"bracket.dxf", "ab", Units::mm},
                              contour(0, std::move(outline), ContourRole::Outer), std::move(holes),
                              {});
}

TEST(NewPartWithIssues, AreaIsOutlineLessHolesWhateverTheLoopDirections) {
  for (bool outer_ccw : {true, false}) {
    for (bool hole_ccw : {true, false}) {
      Part part = part_from_outline(square(0, 0, 100, outer_ccw),
                                    {contour(1, square(45, 45, 10, hole_ccw), ContourRole::Hole)});
      // Signed areas simply added would fail here: with both loops counter-clockwise they give
      // 10000 + 100, not 9900. The sizes count, not the signs.
      EXPECT_EQ(part.area_mm2, 9900.0) << "outer ccw " << outer_ccw << ", hole ccw " << hole_ccw;
      EXPECT_EQ(part.bbox, (Rect{{0, 0}, {100, 100}}));
    }
  }
}

TEST(NewPartWithIssues, AreaSubtractsEveryHoleAndCountsArcs) {
  // Outline: a 10 mm base closed by a half circle of radius 5 over it.
  Pline dome{{{0, 0, 0}, {10, 0, 1}}, true};
  // The two holes run in opposite directions and take 1 and 4 from the half disc of 12.5 * pi,
  // which leaves about 34.27.
  Part part = part_from_outline(dome, {contour(1, square(1, 0.5, 1, false), ContourRole::Hole),
                                       contour(2, square(3, 0.5, 2, true), ContourRole::Hole)});
  EXPECT_NEAR(part.area_mm2, 12.5 * std::numbers::pi - 1 - 4, 1e-9);
}

TEST(NewPartWithIssues, BoxHoldsTheArcsExtremes) {
  // The outline has two vertices: a straight base and a closing segment that carries the bulge. An
  // arc reaches bulge * chord / 2 from its chord, so 1.0 over 10 gives 5 and -0.5 gives 2.5 on the
  // other side.
  struct Case {
    double bulge;
    Rect expected;
  };
  // Chord from (10, 0) back to (0, 0); a positive bulge rises above it.
  const Case cases[] = {
      {1.0, {{0, 0}, {10, 5}}},       // half circle: its top at (5, 5), no vertex there
      {-0.5, {{0, -2.5}, {10, 0}}},   // sagitta 0.5 * 10 / 2 below the chord
      {1e-9, {{0, 0}, {10, 0}}},      // below 1e-8: a straight segment
  };
  for (const Case& c : cases) {
    Part part = part_from_outline(Pline{{{0, 0, 0}, {10, 0, c.bulge}}, true});
    // The tolerance is tight enough for the last case: a bulge of 1e-9 treated as an arc would
    // rise 5e-9, far more than 1e-12.
    EXPECT_NEAR(part.bbox.min.x, c.expected.min.x, 1e-12) << c.bulge;
    EXPECT_NEAR(part.bbox.min.y, c.expected.min.y, 1e-12) << c.bulge;
    EXPECT_NEAR(part.bbox.max.x, c.expected.max.x, 1e-12) << c.bulge;
    EXPECT_NEAR(part.bbox.max.y, c.expected.max.y, 1e-12) << c.bulge;
  }
}

TEST(NewPartWithIssues, FewerThanTwoVerticesGiveAnAllZeroBox) {
  // The single vertex is away from the origin, so a box drawn around it would be at (7, 8) and
  // fail the test.
  for (const Pline& outline : {Pline{{{7, 8, 0}}, true}, Pline{{}, true}}) {
    Part part = part_from_outline(outline);
    EXPECT_EQ(part.bbox, (Rect{{0, 0}, {0, 0}}));
    EXPECT_EQ(part.area_mm2, 0.0);
    // -0.0 compares equal to 0.0, so the line above would not notice a negative zero; the sign bit
    // does.
    EXPECT_FALSE(std::signbit(part.area_mm2));
  }
}

TEST(NewPartWithIssues, StampsThePartIdOnEveryIssueAndLeavesTheListsEmpty) {
  // This issue arrives with another part's id, which must be overwritten, and a second id, which
  // must survive. The next one arrives with no part id and must receive it.
  Issue from_other_part{Severity::Warning, IssueCode::UnitsMissing, "No units.", uuid_of(9),
                        uuid_of(8), P{1, 2}};
  Issue without_part{Severity::Error, IssueCode::OpenContour, "Open.", std::nullopt, std::nullopt,
                     std::nullopt};
  // The ids run 2, 1, so the comparison of the holes below would fail if they were sorted or
  // renumbered.
  const std::vector<Contour> holes{contour(2, square(10, 10, 5, false), ContourRole::Hole),
                                   contour(1, square(30, 30, 5, false), ContourRole::Hole)};
  Part part = new_part_with_issues(uuid_of(5), "plate", PartSource{"plate.svg", "00", std::nullopt},
                                   contour(0, square(0, 0, 50, true), ContourRole::Outer), holes,
                                   {from_other_part, without_part});

  ASSERT_EQ(part.issues.size(), 2u);
  for (const Issue& issue : part.issues) EXPECT_EQ(issue.part_id, uuid_of(5));
  Issue expected_first = from_other_part;
  expected_first.part_id = uuid_of(5);
  EXPECT_EQ(part.issues[0], expected_first);  // everything else copied unchanged
  EXPECT_EQ(part.issues[1].code, IssueCode::OpenContour);
  EXPECT_EQ(part.id, uuid_of(5));
  EXPECT_EQ(part.name, "plate");
  EXPECT_EQ(part.source, (PartSource{"plate.svg", "00", std::nullopt}));
  EXPECT_EQ(part.holes, holes);
  EXPECT_TRUE(part.marks.empty());
  EXPECT_TRUE(part.open_lines.empty());
  EXPECT_TRUE(part.features.empty());
  EXPECT_TRUE(part.bevels.empty());
}

TEST(PartIsPlaceable, OnlyAnOpenContourIssueOfEitherSeverityStopsIt) {
  struct Case {
    std::vector<Issue> issues;
    bool placeable;
  };
  const Issue open_error{Severity::Error, IssueCode::OpenContour, "Open.", {}, {}, {}};
  const Issue open_warning{Severity::Warning, IssueCode::OpenContour, "Open.", {}, {}, {}};
  const Issue units{Severity::Warning, IssueCode::UnitsMissing, "Units.", {}, {}, {}};
  const Issue entity{Severity::Error, IssueCode::UnsupportedEntity, "Entity.", {}, {}, {}};
  // An error of another code does not stop placing, while a mere open-contour warning does, even
  // between other issues. The code alone decides.
  const Case cases[] = {
      {{}, true},
      {{units, entity}, true},
      {{open_error}, false},
      {{open_warning}, false},
      {{units, open_warning, entity}, false},
  };
  for (const Case& c : cases) {
    Part part;
    part.issues = c.issues;
    EXPECT_EQ(part_is_placeable(part), c.placeable) << c.issues.size() << " issues";
  }
}

TEST(BevelForSegment, SegmentEntryBeatsWholeContourEntry) {
  const Bevel whole{Bevel::V{30}};
  const Bevel side{Bevel::YTop{45, 2}};
  const Bevel later_whole{Bevel::A{10}};
  const Bevel other_contour{Bevel::K{20, 25, 1, 3.0, std::nullopt}};
  // The order of the entries matters: a search that stopped at the first entry for contour 0 would
  // return the whole-contour bevel for segment 3. Between two whole-contour entries the earlier
  // one wins, so later_whole is never returned.
  Part part;
  // The whole-contour entry comes first: the segment's entry must still win.
  part.bevels = {EdgeBevel{0, std::nullopt, whole}, EdgeBevel{0, 3u, side},
                 EdgeBevel{0, std::nullopt, later_whole}, EdgeBevel{7, 2u, other_contour}};
  struct Case {
    std::uint32_t contour;
    std::optional<std::uint32_t> segment;
    std::optional<Bevel> expected;
  };
  const Case cases[] = {
      {0, 3u, side},                      // the segment's own bevel
      {0, 2u, whole},                     // no entry for segment 2: the first whole-contour one
      {0, std::nullopt, whole},           // no segment asked: never a segment's bevel
      {1, 3u, std::nullopt},              // another contour: none
      {7, 2u, other_contour},
      {7, std::nullopt, std::nullopt},    // contour 7 has only a segment entry
  };
  for (const Case& c : cases) {
    // The 99 only stands for "no segment" in the failure text; the lookup gets the optional
    // itself.
    EXPECT_EQ(bevel_for_segment(part, c.contour, c.segment), c.expected)
        << "contour " << c.contour << " segment " << c.segment.value_or(99);
  }
}

TEST(PartContoursIter, OutlineFirstThenHolesInStoredOrder) {
  Part alone = part_from_outline(square(0, 0, 10, true));
  std::vector<std::uint32_t> ids;
  for (const Contour& c : part_contours_iter(alone)) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0}));

  // The holes are stored as 3, 1, which tells stored order from order by id.
  Part holed = part_from_outline(square(0, 0, 100, true),
                                 {contour(3, square(10, 10, 5, false), ContourRole::Hole),
                                  contour(1, square(30, 30, 5, false), ContourRole::Hole)});
  ids.clear();
  for (const Contour& c : part_contours_iter(holed)) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 3, 1}));
  EXPECT_EQ(&*part_contours_iter(holed).begin(), &holed.outer);  // references, not copies
}

TEST(FeatureLoopsIter, OutlineFirstThenEachIslandsPolyline) {
  Feature pocket{FeatureKind::Pocket, "POCKET", 3.0, square(0, 0, 50, true),
                 {contour(4, square(5, 5, 5, false), ContourRole::Hole),
                  contour(5, square(20, 20, 5, false), ContourRole::Hole)}};
  std::vector<const Pline*> loops;
  for (const Pline& pl : feature_loops_iter(pocket)) loops.push_back(&pl);
  // Comparing addresses, not contents, shows that the range hands out the feature's own polylines.
  // The pointers are valid only while pocket lives and its islands are not reallocated.
  EXPECT_EQ(loops, (std::vector<const Pline*>{&pocket.outline, &pocket.islands[0].pline,
                                                &pocket.islands[1].pline}));

  Feature drill{FeatureKind::Drill, "DRILL", std::nullopt, square(0, 0, 1, true), {}};
  // Without islands the range still holds the outline, so it is not empty.
  EXPECT_EQ(std::ranges::distance(feature_loops_iter(drill)), 1);
}

}  // namespace
}  // namespace torvane::geometry
