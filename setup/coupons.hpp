// The calibration coupons: the kerf and bevel test pieces a shop cuts with a
// preset, and the cut width or bevel-table row worked out from what was
// measured on them. Everything here is a pure calculation on its arguments.
//
// A hole is made clockwise with the exact reversal of its path (each bulge
// moves to its segment's new start and changes sign), decided by the signed
// area with arcs counted; reversing only the vertex list of a two-arc circle
// would leave it counter-clockwise and put a slot's arcs on the wrong sides.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "core/files/errors.hpp"
#include "core/preset/preset.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::setup {

// The measured features of the kerf coupon, in reading order.
enum class CouponFeature {
  Width,       // the square's width, an outside size
  Height,      // the square's height, an outside size
  Hole,        // the round hole's diameter, an inside size
  SlotWidth,   // the slot's width, an inside size
  SlotLength,  // the slot's overall length, an inside size
};

inline constexpr CouponFeature coupon_features[] = {CouponFeature::Width, CouponFeature::Height,
                                                    CouponFeature::Hole, CouponFeature::SlotWidth,
                                                    CouponFeature::SlotLength};

// "square width", "square height", "hole", "slot width", "slot length".
std::string_view coupon_feature_message_name(CouponFeature f);
// 101.6, 101.6, 25.4, 12.7, 50.8.
double coupon_feature_drawn_mm(CouponFeature f);
// True for the square's two sizes, whose kerf makes the piece smaller.
bool coupon_feature_is_outside(CouponFeature f);

// What was measured on the kerf coupon; an absent size was not measured.
struct CouponReadings {
  std::optional<double> width_mm;
  std::optional<double> height_mm;
  std::optional<double> hole_mm;
  std::optional<double> slot_width_mm;
  std::optional<double> slot_length_mm;

  friend bool operator==(const CouponReadings&, const CouponReadings&) = default;
};

// The reading of one feature.
std::optional<double> coupon_reading(const CouponReadings& readings, CouponFeature f);

// The kerf a kerf coupon shows.
struct CutWidthResult {
  double kerf_mm = 0.0;                                    // the mean of the readings' kerfs
  std::vector<std::pair<CouponFeature, double>> each;      // each reading's kerf, in reading order
  CouponFeature worst = CouponFeature::Width;              // the reading farthest from the mean
  double worst_mm = 0.0;                                   // its distance from the mean
  double fit_mm = 0.254;                                   // how far a reading may be off
  bool off = false;                                        // worst_mm > fit_mm

  friend bool operator==(const CutWidthResult&, const CutWidthResult&) = default;
};

// What was measured on the bevel coupon; angles from vertical, sizes across
// at the widest.
struct BevelReadings {
  std::optional<double> v_angle_deg;
  std::optional<double> a_angle_deg;
  std::optional<double> land_mm;
  std::optional<double> v_to_y_mm;
  std::optional<double> square_to_a_mm;

  friend bool operator==(const BevelReadings&, const BevelReadings&) = default;
};

// The settings a bevel coupon was cut with.
struct BevelCouponInput {
  double angle_deg = 0.0;        // the coupon angle
  double thickness_mm = 0.0;     // the preset's
  double pivot_height_mm = 0.0;  // the machine's bevel head's
  core::BevelRow row;            // the preset's bevel-table row at the angle

  friend bool operator==(const BevelCouponInput&, const BevelCouponInput&) = default;
};

// The bevel-table row a bevel coupon shows, with what it was cut with and
// how the faces came out.
struct BevelCouponRow {
  core::BevelRow row;
  double cut_tilt_deg = 0.0;
  double cut_offset_mm = 0.0;
  std::optional<double> measured_deg;     // mean of the angle readings; none when no angle was read
  std::optional<double> top_mm;           // the top face's offset
  std::optional<double> bottom_mm;        // the bottom face's offset
  std::optional<double> pivot_height_mm;  // the pivot height it should be, only when it needs changing
  bool off = false;                       // the two top estimates disagree by more than fit_mm
  bool recut = false;                     // the measured angle is more than 0.5° from the drawn one
  double fit_mm = 0.254;

  friend bool operator==(const BevelCouponRow&, const BevelCouponRow&) = default;
};

// A circle as two half-circle arcs, from (cx - r, cy) and (cx + r, cy) with
// bulge 1, then made clockwise.
kernel::Pline clockwise_circle(kernel::P centre, double radius);
// Reverses the path exactly when its signed area (arcs counted) is 0 or more.
void make_hole_clockwise(kernel::Pline& pline);

// The 101.6 mm square with a 25.4 mm hole and a 12.7 x 50.8 mm slot.
geometry::Part make_kerf_coupon(base::Uuid id);
// The 101.6 mm square with a V, an A and a Y-top side at angle_deg (the land
// a third of the thickness) and one square side.
geometry::Part make_bevel_coupon(base::Uuid id, double thickness_mm, double angle_deg);

// The true kerf from the kerf coupon's sizes and the kerf it was cut with.
expected<CutWidthResult, core::CouponError> kerf_from_coupon_readings(double cut_with_mm,
                                                                      const CouponReadings& readings);

// The row the preset's bevel table gives at angle_deg (its cut width and feed
// when the table is empty), with the preset's thickness and the given pivot
// height.
BevelCouponInput bevel_row_for_coupon(const core::ProcessPreset& preset, double angle_deg, double pivot_height_mm);

// The new bevel-table row and the pivot-height judgement from the bevel
// coupon's readings.
expected<BevelCouponRow, core::CouponError> bevel_from_coupon_readings(const BevelCouponInput& input,
                                                                       const BevelReadings& readings);

// The mean of the present values; none when neither is.
std::optional<double> average_of_readings(std::optional<double> a, std::optional<double> b);

}  // namespace torvane::setup
