/*
 * Tests the two test-cut coupons: the geometry drawn for them, and the corrections worked out from
 * what a user measures on the cut pieces. Kerf readings are checked mainly against a JSON case
 * table, bevel readings against cases written out here. Each bevel case starts from bevel_input
 * and changes only what it is about, so the expected numbers can be followed by hand from its
 * defaults. Refused readings are compared by their full message, so a change of wording or
 * rounding fails here too.
 */
#include "setup/coupons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>

#include "core/files/errors.hpp"
#include "kernel/pline.hpp"

namespace torvane::setup {
namespace {

constexpr double pi = std::numbers::pi;

// A file that can't be opened leaves the text empty, and parse then throws, so a missing case file
// fails the test instead of running no cases.
nlohmann::json read_cases(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return nlohmann::json::parse(s.str());
}

// A number of the case file: "nan" and "inf" stand for what JSON cannot hold.
double case_number(const nlohmann::json& v) {
  // Any other string falls through to get, which throws because it isn't a number.
  if (v.is_string()) {
    if (v == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (v == "inf") return std::numeric_limits<double>::infinity();
  }
  return v.get<double>();
}

std::optional<double> case_reading(const nlohmann::json& readings, const char* key) {
  // A reading that wasn't taken is left out of the case file; a null in its place would throw in
  // case_number.
  if (!readings.contains(key)) return std::nullopt;
  return case_number(readings.at(key));
}

CouponFeature feature_named(const std::string& name) {
  // The names are matched to coupon_features by index, so both must keep the same order.
  const char* names[] = {"Width", "Height", "Hole", "SlotWidth", "SlotLength"};
  for (std::size_t i = 0; i < 5; ++i)
    if (name == names[i]) return coupon_features[i];
  ADD_FAILURE() << "no feature " << name;
  return CouponFeature::Width;
}

TEST(KerfCoupon, OutlineAndHolesRunTheirWays) {
  const geometry::Part part = make_kerf_coupon(base::Uuid{});
  EXPECT_EQ(part.name, "Kerf coupon");
  EXPECT_EQ(part.source, (geometry::PartSource{"coupon.dxf", "", std::nullopt}));
  EXPECT_EQ(part.outer.id, 0u);
  // Stops the test when the count is wrong, since the holes are indexed below.
  ASSERT_EQ(part.holes.size(), 2u);
  EXPECT_EQ(part.holes[0].id, 1u);
  EXPECT_EQ(part.holes[1].id, 2u);
  EXPECT_EQ(part.holes[0].role, geometry::ContourRole::Hole);
  EXPECT_TRUE(part.issues.empty());
  EXPECT_TRUE(part.bevels.empty());

  // A square of side 101.6, a circle of radius 12.7, and a slot made of a 12.7 by 38.1 rectangle
  // with two half circles of radius 6.35. The part's area is 10322.56 - 506.71 - 610.55, about
  // 9205.31.
  const double side_area = 101.6 * 101.6;
  const double circle_area = pi * 12.7 * 12.7;
  const double slot_area = 12.7 * 38.1 + pi * 6.35 * 6.35;
  // The sign tells the direction: the outline is positive (counterclockwise) and both holes are
  // negative (clockwise).
  EXPECT_NEAR(kernel::pline_signed_area(part.outer.pline), side_area, 1e-9);
  EXPECT_NEAR(kernel::pline_signed_area(part.holes[0].pline), -circle_area, 1e-9);
  EXPECT_NEAR(kernel::pline_signed_area(part.holes[1].pline), -slot_area, 1e-9);
  EXPECT_NEAR(part.area_mm2, side_area - circle_area - slot_area, 1e-9);

  // The exact reversal: each bulge moved with its segment, sign flipped.
  const auto& circle = part.holes[0].pline;
  // Two vertices make the full circle: a bulge of -1 is a clockwise half circle, and 44.45 - 19.05
  // = 25.4 is the diameter.
  ASSERT_EQ(circle.vertices.size(), 2u);
  EXPECT_EQ(circle.vertices[0], (kernel::PlineVertex{44.45, 50.8, -1.0}));
  EXPECT_EQ(circle.vertices[1], (kernel::PlineVertex{19.05, 50.8, -1.0}));

  // The slot's box is 12.7 wide and 50.8 high, which is the 38.1 straight length plus a radius of
  // 6.35 at each end.
  const auto slot_box = kernel::pline_extents(part.holes[1].pline);
  ASSERT_TRUE(slot_box);
  EXPECT_NEAR(slot_box->min.x, 69.85, 1e-9);
  EXPECT_NEAR(slot_box->max.x, 82.55, 1e-9);
  EXPECT_NEAR(slot_box->min.y, 25.4, 1e-9);
  EXPECT_NEAR(slot_box->max.y, 76.2, 1e-9);
}

TEST(KerfCoupon, MakeHoleClockwiseLeavesAClockwiseHole) {
  kernel::Pline hole = clockwise_circle({0, 0}, 5);
  // The copy shows that a hole already clockwise comes back unchanged; an unconditional reversal
  // would turn it the wrong way.
  const kernel::Pline before = hole;
  make_hole_clockwise(hole);
  EXPECT_EQ(hole, before);
  EXPECT_LT(kernel::pline_signed_area(hole), 0.0);
}

TEST(BevelCoupon, ThreeBeveledSidesAndOneSquare) {
  const geometry::Part part = make_bevel_coupon(base::Uuid{}, 6.0, 30.0);
  EXPECT_EQ(part.name, "Bevel coupon");
  EXPECT_EQ(part.source.file_name, "bevel-coupon.dxf");
  EXPECT_TRUE(part.holes.empty());
  // The area is that of the plain square: the bevels don't change it.
  EXPECT_NEAR(part.area_mm2, 101.6 * 101.6, 1e-9);
  // The second number runs from 0 to 2, so the fourth side has no entry and stays square. The Y
  // side's 2.0 is the land, a third of the 6.0 thickness.
  const std::vector<geometry::EdgeBevel> want{
      {0, 0u, geometry::Bevel{geometry::Bevel::V{30.0}}},
      {0, 1u, geometry::Bevel{geometry::Bevel::A{30.0}}},
      {0, 2u, geometry::Bevel{geometry::Bevel::YTop{30.0, 2.0}}},
  };
  EXPECT_EQ(part.bevels, want);
}

TEST(KerfFromCoupon, CaseTable) {
  const nlohmann::json file = read_cases(TORVANE_TEST_DATA "/kerf_coupon_cases.json");
  for (const nlohmann::json& c : file.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const nlohmann::json& r = c.at("readings");
    const CouponReadings readings{case_reading(r, "width_mm"), case_reading(r, "height_mm"),
                                  case_reading(r, "hole_mm"), case_reading(r, "slot_width_mm"),
                                  case_reading(r, "slot_length_mm")};
    const auto result = kerf_from_coupon_readings(case_number(c.at("cut_with_mm")), readings);
    // A case expects either an error or a result. After a matching error the loop moves on,
    // because there is no result to compare.
    if (c.contains("error")) {
      ASSERT_FALSE(result);
      EXPECT_EQ(core::fmt_coupon_error(result.error()), c.at("error").get<std::string>());
      continue;
    }
    // The message is built only when the assertion fails, so error() isn't called on a good
    // result.
    ASSERT_TRUE(result) << core::fmt_coupon_error(result.error());
    EXPECT_NEAR(result->kerf_mm, c.at("kerf_mm").get<double>(), 1e-9);
    EXPECT_EQ(result->worst, feature_named(c.at("worst")));
    EXPECT_NEAR(result->worst_mm, c.at("worst_mm").get<double>(), 1e-9);
    EXPECT_EQ(result->off, c.at("off").get<bool>());
    EXPECT_EQ(result->fit_mm, 0.254);
    // Counts the readings the case gives, as each has to hold one entry for every reading present
    // and none for the others.
    std::size_t present = 0;
    for (const CouponFeature f : coupon_features) present += coupon_reading(readings, f).has_value();
    EXPECT_EQ(result->each.size(), present);
  }
}

TEST(KerfFromCoupon, EachPairsInReadingOrder) {
  // The width came out at the drawn 101.6, so the kerf used, 2.0, was right. The height is 1.0
  // short, so it says 2.0 + 1.0 = 3.0. The result is their mean, 2.5, and the absent readings take
  // no part.
  const auto result = kerf_from_coupon_readings(2.0, {101.6, 100.6, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(result);
  const std::vector<std::pair<CouponFeature, double>> want{{CouponFeature::Width, 2.0}, {CouponFeature::Height, 3.0}};
  EXPECT_EQ(result->each, want);
  EXPECT_EQ(result->kerf_mm, 2.5);
}

// d 30, e 6, H 0, T 30, L 1.0 unless a case says otherwise.
BevelCouponInput bevel_input(double d = 30.0, double tilt = 30.0, double thickness = 6.0) {
  // d fills both the coupon's angle and the row's, so a case that changes it moves the two
  // together. The last value, 1.0, is the offset that later tests see corrected.
  return {d, thickness, 0.0, core::BevelRow{d, tilt, 1.5, 2000.0, 1.0}};
}

TEST(BevelFromCoupon, AnglesMoveTheTilt) {
  // The readings stand in the order V angle, A angle, land, V to Y size, square to A size. Here 29
  // and 31 average to 30, the drawn angle, so the row stays as it was and no recut is asked for.
  const auto within = bevel_from_coupon_readings(bevel_input(), {29.0, 31.0, {}, {}, {}});
  ASSERT_TRUE(within);
  EXPECT_EQ(within->measured_deg, 30.0);
  EXPECT_EQ(within->row, (core::BevelRow{30.0, 30.0, 1.5, 2000.0, 1.0}));
  EXPECT_FALSE(within->recut);
  EXPECT_EQ(within->top_mm, std::nullopt);
  EXPECT_EQ(within->bottom_mm, std::nullopt);
  EXPECT_EQ(within->pivot_height_mm, std::nullopt);

  // The mean of 28 and 29 is 28.5, which is 1.5 short of 30, so the tilt grows from 30 to 31.5.
  // The offset isn't touched, and the cut_ fields keep the values the coupon was cut with.
  const auto short_of = bevel_from_coupon_readings(bevel_input(), {28.0, 29.0, {}, {}, {}});
  ASSERT_TRUE(short_of);
  EXPECT_EQ(short_of->measured_deg, 28.5);
  EXPECT_EQ(short_of->row.tilt_deg, 31.5);
  EXPECT_EQ(short_of->row.offset_mm, 1.0);
  EXPECT_EQ(short_of->cut_tilt_deg, 30.0);
  EXPECT_EQ(short_of->cut_offset_mm, 1.0);
  EXPECT_TRUE(short_of->recut);
  EXPECT_FALSE(short_of->off);
}

TEST(BevelFromCoupon, Refusals) {
  struct Case {
    const char* name;
    BevelCouponInput input;
    BevelReadings readings;
    const char* message;
  };
  // NaN fails every ordered comparison, so it gets through a range check that only looks for
  // values outside the range.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The numbers in the messages follow from the readings. A tilt of 59 with angles 2° short needs
  // 61.0. A land of 5.5 where 2.0 is drawn is 3.5 too much, and 3.5 * tan 30° = 2.02. A square to
  // A size of 99.0 is 101.6 - 2.60. In the case with a land of -1.0 the V angle is bad as well, so
  // it also fixes the order: the land is refused before the angle is judged.
  const Case cases[] = {
      {"V far from vertical", bevel_input(), {45.0, {}, {}, {}, {}},
       "The V side's angle is 45.0°, but the coupon is drawn at 30.0°. Measure it from vertical."},
      {"A far from vertical", bevel_input(), {31.0, 19.5, {}, {}, {}},
       "The A side's angle is 19.5°, but the coupon is drawn at 30.0°. Measure it from vertical."},
      {"angle above 60", bevel_input(60.5), {30.0, {}, {}, {}, {}},
       "The coupon's angle must be more than 0° and at most 60°."},
      {"angle 0", bevel_input(0.0), {30.0, {}, {}, {}, {}},
       "The coupon's angle must be more than 0° and at most 60°."},
      {"angle NaN", bevel_input(nan), {30.0, {}, {}, {}, {}},
       "The coupon's angle must be more than 0° and at most 60°."},
      {"tilt past the table", bevel_input(30.0, 59.0), {28.0, 28.0, {}, {}, {}},
       "This angle would need a tilt of 61.0°, and a bevel table holds 0° to 60°."},
      {"thickness 0", bevel_input(30.0, 30.0, 0.0), {30.0, {}, {}, {}, {}},
       "The preset's thickness must be greater than 0."},
      {"no readings", bevel_input(), {}, "Enter at least one measurement."},
      {"land not positive", bevel_input(), {45.0, {}, -1.0, {}, {}}, "The land must be a number greater than 0."},
      {"square to A not finite", bevel_input(), {{}, {}, {}, {}, nan},
       "The square to A size must be a number greater than 0."},
      {"land far off", bevel_input(), {{}, {}, 5.5, {}, {}},
       "The land puts the Y Top face 2.02 mm from where it belongs, more than a bevel coupon comes out. If the V "
       "side is wider at the top than at the bottom, the head leans the other way: change Positive A Leans in "
       "Machine settings and cut it again. Otherwise check the number and the units."},
      {"square to A far off", bevel_input(), {{}, {}, {}, {}, 99.0},
       "The square to A size puts the A face -2.60 mm from where it belongs, more than a bevel coupon comes out. If "
       "the V side is wider at the top than at the bottom, the head leans the other way: change Positive A Leans "
       "in Machine settings and cut it again. Otherwise check the number and the units."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = bevel_from_coupon_readings(c.input, c.readings);
    ASSERT_FALSE(result);
    EXPECT_EQ(core::fmt_coupon_error(result.error()), c.message);
  }
}

TEST(BevelFromCoupon, PivotHeightJudgedFromTopAndBottom) {
  // The V to Y size is 102.2 - 101.6 = 0.6 over, which is the top error, and the square to A size
  // is exact, so the bottom error is 0. The offset drops by their mean, 1.0 - 0.3 = 0.7. Half
  // their difference over tan 30° gives the pivot height, 0.3 / 0.57735 = 0.5196, starting from
  // the input's 0.
  const auto result = bevel_from_coupon_readings(bevel_input(), {{}, {}, {}, 102.2, 101.6});
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->top_mm);
  ASSERT_TRUE(result->bottom_mm);
  EXPECT_NEAR(*result->top_mm, 0.6, 1e-9);
  EXPECT_EQ(*result->bottom_mm, 0.0);
  EXPECT_NEAR(result->row.offset_mm, 0.7, 1e-9);
  ASSERT_TRUE(result->pivot_height_mm);
  EXPECT_NEAR(*result->pivot_height_mm, 0.3 / std::tan(pi / 6.0), 1e-9);
  EXPECT_NEAR(*result->pivot_height_mm, 0.519615, 1e-6);
  EXPECT_FALSE(result->off);
  EXPECT_EQ(result->measured_deg, std::nullopt);
  // No angle was measured, so the changed offset alone doesn't ask for a recut.
  EXPECT_FALSE(result->recut);

  // Only a top estimate: the offset is corrected, the pivot not judged.
  const auto top_only = bevel_from_coupon_readings(bevel_input(), {{}, {}, {}, 102.2, {}});
  // With one estimate the whole 0.6 comes off the offset: 1.0 - 0.6 = 0.4.
  ASSERT_TRUE(top_only);
  EXPECT_NEAR(top_only->row.offset_mm, 0.4, 1e-9);
  EXPECT_EQ(top_only->pivot_height_mm, std::nullopt);

  // On a thin plate the same size is farther off than a coupon comes out.
  const auto thin = bevel_from_coupon_readings(bevel_input(30.0, 30.0, 1.0), {{}, {}, {}, 102.2, 101.6});
  ASSERT_FALSE(thin);
  EXPECT_EQ(core::fmt_coupon_error(thin.error()),
            "The V to Y size puts the V face 0.60 mm from where it belongs, more than a bevel coupon comes out. If "
            "the V side is wider at the top than at the bottom, the head leans the other way: change Positive A "
            "Leans in Machine settings and cut it again. Otherwise check the number and the units.");
}

TEST(BevelFromCoupon, TwoTopEstimatesThatDisagreeAreOff) {
  // The land drawn as a third of 6 reads top 0 from the land; the V to Y
  // size reads 0.6: they are 0.6 apart.
  const auto result = bevel_from_coupon_readings(bevel_input(), {{}, {}, 2.0, 102.2, {}});
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->top_mm);
  // The mean of 0 and 0.6 is still reported, along with the off flag. A top and a bottom that lie
  // 0.6 apart aren't off in the pivot height test, since that difference is put down to the pivot
  // height; two readings of the same top can't be explained that way.
  EXPECT_NEAR(*result->top_mm, 0.3, 1e-9);
  EXPECT_TRUE(result->off);
}

TEST(BevelRowForCoupon, EmptyTableTakesThePresetsCutWidthAndFeed) {
  core::ProcessPreset plasma;
  plasma.thickness_mm = 6.0;
  plasma.kerf_mm = 1.6;
  plasma.feed_mm_min = 2000.0;
  const BevelCouponInput in = bevel_row_for_coupon(plasma, 30.0, 12.5);
  EXPECT_EQ(in.angle_deg, 30.0);
  EXPECT_EQ(in.thickness_mm, 6.0);
  EXPECT_EQ(in.pivot_height_mm, 12.5);
  EXPECT_EQ(in.row.tilt_deg, 30.0);
  EXPECT_EQ(in.row.kerf_mm, 1.6);
  // The feed is slowed by the cosine of the angle, 2000 * 0.866 = 1732.05, as the tilted cut
  // through the plate is longer by the same factor.
  EXPECT_NEAR(in.row.feed_mm_min, 2000.0 * std::cos(pi / 6.0), 1e-9);
  EXPECT_EQ(in.row.offset_mm, 0.0);

  core::ProcessPreset mill = plasma;
  mill.process = core::Process::Mill;
  // With the kerf at 0, a result of 6.35 can only come from the tool's diameter, which is the cut
  // width of a mill.
  mill.kerf_mm = 0.0;
  mill.mill = core::MillSettings{};
  mill.mill->tool_diameter_mm = 6.35;
  EXPECT_EQ(bevel_row_for_coupon(mill, 30.0, 0.0).row.kerf_mm, 6.35);

  // A row for the coupon's angle is taken over whole, with its own tilt, feed and offset and
  // nothing derived from the preset.
  plasma.bevel = {{30.0, 33.0, 1.9, 1500.0, 0.4}};
  EXPECT_EQ(bevel_row_for_coupon(plasma, 30.0, 0.0).row, (core::BevelRow{30.0, 33.0, 1.9, 1500.0, 0.4}));
}

TEST(AverageOfReadings, MeanOfThosePresent) {
  EXPECT_EQ(average_of_readings(1.0, 2.0), 1.5);
  // A missing reading is left out and not counted as 0, which would give 0.5 here.
  EXPECT_EQ(average_of_readings(1.0, std::nullopt), 1.0);
  EXPECT_EQ(average_of_readings(std::nullopt, 2.0), 2.0);
  EXPECT_EQ(average_of_readings(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace torvane::setup
