// The part and import forms: the flat point lists (arc steps, rounding around
// the box centre, circles), a part written with its 21 keys, the tagged
// import outcomes, and the guarded step count of arcs too small, too large or
// too odd for the chord formula.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/forms/flat_points.hpp"
#include "app/forms/kinds.hpp"
#include "app/forms/part_forms.hpp"
#include "app/tests/forms_part_fixture.hpp"

namespace torvane::app::forms {
namespace {

using kernel::P;
using kernel::Pline;

// Returns the top-level keys in the order of the text, which ordered_json preserves; keys of
// nested objects aren't listed.
std::vector<std::string> keys_in_order(const std::string& text) {
  std::vector<std::string> keys;
  const auto parsed = nlohmann::ordered_json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

// Follows one hole from its arcs to the answer. Points are written relative to the centre of the
// plate's box: the outline runs from -50 to 50 and from -25 to 25, so a 100 by 50 plate is centred
// on zero.
TEST(FormsFlatPoints, ARoundHoleOfTwoHalfArcsIsWrittenInTwentyFiveStepsEachAroundTheBoxCentre) {
  EXPECT_EQ(arc_step_count(10.0, std::numbers::pi), 25);
  // The sweep's sign gives only the direction of the arc and must not change the count.
  EXPECT_EQ(arc_step_count(10.0, -std::numbers::pi), 25);

  const PartInfo info = fixture::plate_info(fixture::plate_with_hole(fixture::round_hole(10.0)));
  const std::string text = write_answer(info);
  EXPECT_EQ(keys_in_order(text),
            (std::vector<std::string>{"id", "name", "file_name", "units_detected", "w_mm", "h_mm", "area_mm2",
                                      "hole_count", "placeable", "issues", "outline", "holes", "outer_id",
                                      "hole_ids", "hole_diameters", "mark_diameters", "marks", "open_lines",
                                      "features", "sides", "bevels"}));
  EXPECT_EQ(info.hole_count, 1u);
  EXPECT_EQ(info.hole_ids, std::vector<std::uint32_t>{7});
  ASSERT_EQ(info.hole_diameters.size(), 1u);
  EXPECT_EQ(info.hole_diameters[0], 20.0);
  // Points are flattened to x, y, x, y, so four corners make eight numbers, and the first corner
  // isn't repeated at the end.
  EXPECT_EQ(info.outline, (std::vector<double>{-50, -25, 50, -25, 50, 25, -50, 25}));
  ASSERT_EQ(info.holes.size(), 1u);
  // Two half arcs of 25 steps give 50 points, two numbers each. The end of the second arc falls on
  // the first point and isn't written again. ASSERT guards the indexing below.
  ASSERT_EQ(info.holes[0].size(), 100u);
  // Every point lies on the hole's circle about (30, 25), that is (-20, 0)
  // from the box centre, to the rounding.
  for (std::size_t i = 0; i < info.holes[0].size(); i += 2)
    EXPECT_NEAR(std::hypot(info.holes[0][i] + 20.0, info.holes[0][i + 1]), 10.0, 1e-4);
  // The first vertex is the leftmost point of the circle: centre -20 less radius 10 gives -30,
  // level with the centre.
  EXPECT_EQ(info.holes[0][0], -30.0);
  EXPECT_EQ(info.holes[0][1], 0.0);
  EXPECT_NE(text.find(R"("hole_diameters":[20.0],)"), std::string::npos);
  EXPECT_NE(text.find(R"("units_detected":"mm",)"), std::string::npos);
}

// A diameter is given only where the contour really is one full circle; anything else yields no
// value instead of an approximation.
TEST(FormsFlatPoints, OnlyAWholeCircleOfOneCentreAndRadiusHasADiameter) {
  // The third number of a vertex is its bulge, the tangent of a quarter of the arc's sweep, so 1
  // is a half circle. Two of them between x = 25 and x = 35 close a circle 10 across.
  const Pline half_arcs{{{25, 25, 1}, {35, 25, 1}}, true};
  const Pline square{{{20, 20, 0}, {30, 20, 0}, {30, 30, 0}, {20, 30, 0}}, true};
  // Both arcs span the same chord of 20, but bulge 1 gives a radius of 10 and bulge 0.5 gives 20 *
  // (1 + 0.25) / (4 * 0.5) = 12.5, so together they aren't a circle.
  const Pline two_radii{{{20, 25, 1}, {40, 25, 0.5}}, true};
  // The same vertices as half_arcs, but left open: the last vertex has no segment back to the
  // first, so only one half is drawn.
  const Pline open_arcs{{{25, 25, 1}, {35, 25, 1}}, false};
  EXPECT_EQ(circle_diameter(half_arcs), 10.0);
  EXPECT_EQ(circle_diameter(square), std::nullopt);
  EXPECT_EQ(circle_diameter(two_radii), std::nullopt);
  EXPECT_EQ(circle_diameter(open_arcs), std::nullopt);

  const PartInfo plain = fixture::plate_info(fixture::plate_with_hole(std::nullopt));
  EXPECT_EQ(plain.hole_count, 0u);
  const std::string text = write_answer(plain);
  EXPECT_NE(text.find(R"("hole_count":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("holes":[],"outer_id":1,"hole_ids":[],"hole_diameters":[],)"), std::string::npos);
  // A hole that isn't round still takes its place in the list as null, which keeps hole_diameters
  // in step with holes.
  const PartInfo squared = fixture::plate_info(fixture::plate_with_hole(square));
  EXPECT_NE(write_answer(squared).find(R"("hole_diameters":[null],)"), std::string::npos);
}

// Closing is asked for by the caller: with repeat_first the square gives five points, ten numbers,
// and without it four points, eight numbers. An open line passed without the flag gives the same
// eight.
TEST(FormsFlatPoints, OnlyClosedMarksRepeatTheirFirstPoint) {
  const Pline four{{{10, 10, 0}, {20, 10, 0}, {20, 20, 0}, {10, 20, 0}}, true};
  EXPECT_EQ(flat_points_around({15, 15}, four, /*repeat_first=*/true),
            (std::vector<double>{-5, -5, 5, -5, 5, 5, -5, 5, -5, -5}));
  EXPECT_EQ(flat_points_around({15, 15}, four).size(), 8u);
  Pline open = four;
  open.closed = false;
  EXPECT_EQ(flat_points_around({15, 15}, open), (std::vector<double>{-5, -5, 5, -5, 5, 5, -5, 5}));
  // Vertices within 1e-5 of the last kept one count once.
  const Pline doubled{{{0, 0, 0}, {0.000001, 0, 0}, {10, 0, 0}}, false};
  EXPECT_EQ(flatten_pline_points(doubled), (std::vector<P>{{0, 0}, {10, 0}}));
}

// std::round sends ties away from zero, so 0.00025 is 2.5 ten-thousandths and becomes 0.0003, and
// its negative becomes -0.0003. Rounding ties to even would give 0.0002.
TEST(FormsFlatPoints, CoordinatesAreRoundedHalfAwayFromZeroToTenThousandths) {
  struct Case {
    double offset, written;
  };
  // 0.03125 is 1/32 and exact in binary, so 312.5 is a true tie and goes to 313. 0.00004 is only
  // 0.4 of a step and drops to zero.
  const Case cases[] = {{0.00025, 0.0003}, {-0.00025, -0.0003}, {1.23456, 1.2346},  {0.03125, 0.0313},
                        {-0.03125, -0.0313}, {0.00004, 0.0},     {-1.23454, -1.2345}, {100.0, 100.0}};
  for (const Case& c : cases) {
    const std::vector<double> flat = points_around({5, -3}, {{5 + c.offset, -3}});
    // Adding the offset to 5 and taking 5 away again can change its last bits, so the exact
    // comparison repeats that arithmetic. The table's decimal is then compared with the few-ulp
    // tolerance of EXPECT_DOUBLE_EQ.
    EXPECT_EQ(flat[0], std::round((5 + c.offset - 5) * 10000) / 10000) << c.offset;
    EXPECT_DOUBLE_EQ(flat[0], c.written) << c.offset;
    EXPECT_EQ(flat[1], 0.0);
  }
  // About the origin nothing is added to the offset first, so the tie is checked without that
  // loss, in both signs.
  EXPECT_EQ(points_around({0, 0}, {{0.00025, -0.00025}}), (std::vector<double>{0.0003, -0.0003}));
}

// A count derived from a radius and a sweep could come out as zero, NaN or far too large to
// convert to int or to allocate. The guarded count stays between 1 and 10,000 for all of these
// inputs.
TEST(FormsFlatPoints, ArcsOutsideTheChordFormulaGiveABoundedNumberOfSteps) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double radius, sweep;
    int steps;
  };
  // Tiny, zero, infinite and NaN radii and a zero or NaN sweep each fall back to a single step, a
  // straight chord. A half circle of radius 1e12 stops at the cap of 10,000, while a huge radius
  // with a vanishing sweep still needs only one step.
  const Case cases[] = {{0.005, std::numbers::pi, 1}, {1e-12, std::numbers::pi, 1}, {0.0, 1.0, 1},
                        {0.02, std::numbers::pi, 1},  {inf, 1.0, 1},                {nan, 1.0, 1},
                        {10.0, nan, 1},               {10.0, 0.0, 1},               {1e12, std::numbers::pi, 10'000},
                        {1e300, 1e-300, 1}};
  for (const Case& c : cases) EXPECT_EQ(arc_step_count(c.radius, c.sweep), c.steps) << c.radius << " " << c.sweep;

  // The same arcs drawn as polylines: a half circle of radius 0.005 mm and of
  // 1e-12 mm, an arc of no length, and a half circle of radius 1e12 mm.
  EXPECT_EQ(flatten_pline_points(Pline{{{0, 0, 1}, {0.01, 0, 0}}, false}).size(), 2u);
  EXPECT_EQ(flatten_pline_points(Pline{{{0, 0, 1}, {2e-12, 0, 0}}, false}).size(), 1u);  // one vertex kept
  // The first two vertices coincide, so the bulge of 0.5 has no chord to bend and adds no point.
  // What remains is (3, 4) and (5, 4).
  EXPECT_EQ(flatten_pline_points(Pline{{{3, 4, 0.5}, {3, 4, 0}, {5, 4, 0}}, false}).size(), 2u);
  const auto huge = flatten_pline_points(Pline{{{0, 0, 1}, {2e12, 0, 0}}, false});
  // The capped 10,000 steps plus the starting point. The coordinates must stay finite even at this
  // size.
  EXPECT_EQ(huge.size(), 10'001u);
  for (const P& p : huge) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// The "kind" tag comes first and tells the page which members follow, since each variant has its
// own set.
TEST(FormsImportOutcome, EachVariantIsWrittenWithItsKindFirst) {
  EXPECT_EQ(write_answer(ImportOutcome{ImportCancelled{"a.dxf"}}), R"({"kind":"cancelled","file_name":"a.dxf"})");
  EXPECT_EQ(write_answer(ImportOutcome{ImportFailed{"a.dxf", "a.dxf: the file is empty"}}),
            R"({"kind":"failed","file_name":"a.dxf","message":"a.dxf: the file is empty"})");
  EXPECT_EQ(write_answer(ImportOutcome{ImportedFile{"b.svg", {}, {}}}),
            R"({"kind":"imported","file_name":"b.svg","parts":[],"notices":[]})");
  ImportNeedsChoice choice;
  choice.pending_id = *base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  choice.file_name = "c.dxf";
  choice.units_missing = true;
  choice.part_count = 3;
  // The same drawing measured both ways: 100 by 50 units taken as inches is 100 * 25.4 = 2540 by
  // 50 * 25.4 = 1270 mm. Each size is written as a two-element list.
  choice.as_inches = {2540, 1270};
  choice.as_mm = {100, 50};
  EXPECT_EQ(write_answer(ImportOutcome{choice}),
            R"({"kind":"needs_choice","pending_id":"0f8fad5b-d9cb-469f-a165-70867728950e","file_name":"c.dxf",)"
            R"("units_missing":true,"part_count":3,"as_inches":[2540.0,1270.0],"as_mm":[100.0,50.0]})");
  // Outcomes only go out. Reading one fails even for text the writer itself produces.
  EXPECT_FALSE(read_form<ImportOutcome>(nlohmann::json::parse(R"({"kind":"cancelled","file_name":"a.dxf"})")));
}

// The two records treat absence differently: an issue writes null for its missing part, instance
// and position, while a bevel without a segment leaves the key out.
TEST(FormsPartInfo, IssuesAndBevelsKeepTheirOwnForms) {
  geometry::Issue issue;
  issue.severity = geometry::Severity::Warning;
  issue.code = geometry::IssueCode::UnitsMissing;
  issue.message = "The drawing doesn't say its units.";
  EXPECT_EQ(write_answer(issue),
            R"({"severity":"Warning","code":"UnitsMissing","message":"The drawing doesn't say its units.",)"
            R"("part_id":null,"instance_id":null,"at":null})");
  const geometry::EdgeBevel whole{0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30}}};
  const std::string text = write_answer(whole);
  EXPECT_EQ(text, R"({"contour":0,"bevel":{"V":{"angle_deg":30.0}}})");
  // Reading accepts the explicit null that the writer never produces here, and a whole number for
  // the angle; both give the same record as the short form.
  auto back = read_form<geometry::EdgeBevel>(nlohmann::json::parse(R"({"contour":0,"segment":null,"bevel":{"V":{"angle_deg":30}}})"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, whole);
}

}  // namespace
}  // namespace torvane::app::forms
