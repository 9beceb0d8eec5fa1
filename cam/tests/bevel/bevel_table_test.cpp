// Bevel table lookups: the empty table, end rows, interpolation of the
// tilt's difference, stored order and the total order of odd angles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "cam/bevel/bevel_table.hpp"

namespace torvane::cam {
namespace {

using core::BevelRow;

// With no rows the tilt equals the angle, the kerf is the width passed in and the offset is 0.
// Only the feed changes, by the cosine of the angle: 2000 becomes about 1732 at 30 degrees.
TEST(BevelTable, EmptyTable) {
  const BevelRow r = bevel_row_for_angle({}, 30, 1.5, 2000);
  EXPECT_EQ(r.angle_deg, 30);
  EXPECT_EQ(r.tilt_deg, 30);
  EXPECT_EQ(r.kerf_mm, 1.5);
  EXPECT_DOUBLE_EQ(r.feed_mm_min, 2000 * std::cos(std::numbers::pi / 6));
  EXPECT_EQ(r.offset_mm, 0);
  EXPECT_EQ(bevel_angle_for_tilt({}, 30), 30);
}

// What is interpolated is tilt minus angle. The rows differ by 2 and 3, so 37.5, halfway between
// them, gets 37.5 + 2.5 = 40. Past either end the difference of the end row is held, so 20 gives
// 22 and 50 gives 53, with kerf, feed and offset taken from that row.
TEST(BevelTable, EndsAndInterpolationInEitherStoredOrder) {
  const std::vector<BevelRow> up{{30, 32, 1.6, 1800, 0.1}, {45, 48, 2.0, 1400, 0.3}};
  const std::vector<BevelRow> down{up[1], up[0]};
  for (const auto& rows : {up, down}) {
    const BevelRow mid = bevel_row_for_angle(rows, 37.5, 1.5, 2000);
    EXPECT_DOUBLE_EQ(mid.tilt_deg, 40);
    EXPECT_DOUBLE_EQ(mid.kerf_mm, 1.8);
    EXPECT_DOUBLE_EQ(mid.feed_mm_min, 1600);
    EXPECT_DOUBLE_EQ(mid.offset_mm, 0.2);
    EXPECT_EQ(mid.angle_deg, 37.5);
    EXPECT_EQ(bevel_row_for_angle(rows, 20, 1.5, 2000), (BevelRow{20, 22, 1.6, 1800, 0.1}));
    EXPECT_EQ(bevel_row_for_angle(rows, 50, 1.5, 2000), (BevelRow{50, 53, 2.0, 1400, 0.3}));
    // The inverse lookup places the tilt between the stored tilts: 40 is halfway from 32 to 48, so
    // 2.5 is taken off. Outside them the end differences apply: 31 - 2 and 50 - 3.
    EXPECT_DOUBLE_EQ(bevel_angle_for_tilt(rows, 40), 37.5);
    EXPECT_DOUBLE_EQ(bevel_angle_for_tilt(rows, 31), 29);
    EXPECT_DOUBLE_EQ(bevel_angle_for_tilt(rows, 50), 47);
  }
  // The lookups leave the table as it was stored.
  EXPECT_EQ(down[0].angle_deg, 45);
}

TEST(BevelTable, OneRowShiftsEveryAngle) {
  const std::vector<BevelRow> one{{30, 33, 1.7, 1500, -0.2}};
  for (const double a : {0.0, 30.0, 60.0}) {
    EXPECT_EQ(bevel_row_for_angle(one, a, 1.5, 2000), (BevelRow{a, a + 3, 1.7, 1500, -0.2}));
    EXPECT_EQ(bevel_angle_for_tilt(one, a), a - 3);
  }
}

TEST(BevelTable, TotalOrderOfOddAnglesAndEqualKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<BevelRow> rows{{nan, 1, 0, 0, 0}, {0.0, 2, 0, 0, 0}, {-0.0, 3, 0, 0, 0}, {15, 16, 0, 0, 0},
                                   {15, 17, 0, 0, 0}};
  const auto sorted = rows_by_angle(rows);
  std::vector<double> tilts;
  for (const BevelRow& r : sorted) tilts.push_back(r.tilt_deg);
  EXPECT_EQ(tilts, (std::vector<double>{3, 2, 16, 17, 1}));
  // Equal keys between rows: fraction 0, the first row of the pair.
  const std::vector<BevelRow> twins{{10, 11, 1, 1, 0}, {20, 22, 2, 2, 0}, {20, 25, 3, 3, 0}, {30, 33, 4, 4, 0}};
  EXPECT_DOUBLE_EQ(bevel_row_for_angle(twins, 15, 1, 1).tilt_deg, 15 + 1.5);
  // The second row at 20 bounds this interval: its difference of 5 and the 3 at angle 30 average
  // to 4. The first one, with 2, would give 2.5.
  EXPECT_DOUBLE_EQ(bevel_row_for_angle(twins, 25, 1, 1).tilt_deg, 25 + 4);
}

}  // namespace
}  // namespace torvane::cam
