/*
 * Draws the two calibration test pieces and works back from the sizes measured on them to better
 * cut settings. For the kerf piece, each present reading yields its own kerf and the results are
 * averaged. For the bevel piece, the readings pass a chain of checks, then the angles correct the
 * tilt, while the sizes become face offsets that correct the row's offset and sometimes the pivot
 * height. A calculation step that fails returns a CouponError, and the first one ends the
 * calculation. Nothing is kept between calls.
 */
#include "setup/coupons.hpp"

#include <array>
#include <cmath>

#include "cam/bevel/bevel_table.hpp"

namespace torvane::setup {

namespace {

// Shapes the outline and is also subtracted from the measured sizes, so both follow a change here.
// The hole and slot sizes are literals instead, present in the geometry and again in
// coupon_feature_drawn_mm, and must be changed together.
constexpr double coupon_side_mm = 101.6;
// Limits three comparisons: a reading's kerf against the mean, the two top-face estimates against
// each other, and half the top-to-bottom difference before a pivot height is suggested.
constexpr double fit_mm = 0.254;
constexpr double max_kerf_mm = 12.7;
constexpr double max_angle_deg = 60.0;
constexpr double far_off_deg = 10.0;
constexpr double recut_deg = 0.5;
constexpr double degrees_to_radians = 0.017453292519943295;

double tan_deg(double deg) { return std::tan(deg * degrees_to_radians); }

bool is_positive_number(double v) { return std::isfinite(v) && v > 0.0; }

geometry::Contour coupon_outline() {
  const double s = coupon_side_mm;
  // Runs counter-clockwise from the origin, so side 0 is the bottom, 1 the right, 2 the top and 3
  // the left; make_bevel_coupon picks sides by these indices.
  const std::array<kernel::PlineVertex, 4> square{{{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}}};
  return {0, kernel::pline_from_vertices(square, true), geometry::ContourRole::Outer};
}

// The 12.7 mm wide slot whose straight sides run from y 31.75 to 69.85.
kernel::Pline coupon_slot() {
  // A bulge of 1 is a half circle, here of radius 6.35 at each end. The overall length is 38.1 + 2
  // x 6.35 = 50.8, the drawn size of SlotLength.
  const std::array<kernel::PlineVertex, 4> vs{
      {{69.85, 31.75, 1.0}, {82.55, 31.75, 0.0}, {82.55, 69.85, 1.0}, {69.85, 69.85, 0.0}}};
  kernel::Pline slot = kernel::pline_from_vertices(vs, true);
  make_hole_clockwise(slot);
  return slot;
}

// Pairs a reading with its wording in errors through a member pointer, so one loop can visit all
// the optional fields. A new reading needs a row in the table below to be checked.
struct BevelReadingName {
  std::optional<double> BevelReadings::*field;
  const char* name;
};

// The bevel readings in the order they are checked.
constexpr std::array<BevelReadingName, 5> bevel_reading_names{{
    {&BevelReadings::v_angle_deg, "V side's angle"},
    {&BevelReadings::a_angle_deg, "A side's angle"},
    {&BevelReadings::land_mm, "land"},
    {&BevelReadings::v_to_y_mm, "V to Y size"},
    {&BevelReadings::square_to_a_mm, "square to A size"},
}};

// --- the bevel calculation, one function per numbered step ------------------

expected<void, core::CouponError> check_coupon_angle(double d) {
  // Keeping the angle above 0 and at most 60 makes its tangent positive and finite, which the face
  // limit and the division in offset_correction rely on.
  if (!is_positive_number(d) || d > max_angle_deg) return unexpected(core::CouponError{{core::CouponError::AngleOutOfRange{max_angle_deg}}});
  return {};
}

expected<void, core::CouponError> check_thickness(double e) {
  if (!is_positive_number(e)) return unexpected(core::CouponError{{core::CouponError::ThicknessNotPositive{}}});
  return {};
}

expected<void, core::CouponError> check_bevel_readings_positive(const BevelReadings& r) {
  for (const auto& [field, name] : bevel_reading_names) {
    const auto& v = r.*field;
    if (v && !is_positive_number(*v))
      return unexpected(core::CouponError{{core::CouponError::ReadingNotPositive{name}}});
  }
  return {};
}

expected<void, core::CouponError> check_some_bevel_reading(const BevelReadings& r) {
  for (const auto& entry : bevel_reading_names)
    if (r.*entry.field) return {};
  return unexpected(core::CouponError{{core::CouponError::NoReadings{}}});
}

expected<void, core::CouponError> check_angles_from_vertical(const BevelReadings& r, double d) {
  // Exactly 10 degrees off still passes. On a 30 degree coupon, an angle taken from the plate's
  // surface instead of from vertical reads 60, which is 30 away and refused.
  const auto far_off = [d](std::optional<double> a) { return a && std::fabs(*a - d) > far_off_deg; };
  if (far_off(r.v_angle_deg))
    return unexpected(core::CouponError{{core::CouponError::AngleFromVertical{"V side's angle", *r.v_angle_deg, d}}});
  if (far_off(r.a_angle_deg))
    return unexpected(core::CouponError{{core::CouponError::AngleFromVertical{"A side's angle", *r.a_angle_deg, d}}});
  return {};
}

// The tilt that gives the drawn angle: the cut tilt moved by how far the
// measured angle fell short.
expected<double, core::CouponError> new_tilt(double cut_tilt, double d, std::optional<double> measured) {
  // Cut at 45 for a drawn 45 and measured 44, the new tilt is 45 + (45 - 44) = 46. Without an
  // angle reading the cut tilt is kept, but it must still pass the range check.
  const double tilt = measured ? cut_tilt + (d - *measured) : cut_tilt;
  // The range is tested as a negation so that a NaN tilt fails too.
  if (!(tilt > 0.0 && tilt <= max_angle_deg))
    return unexpected(core::CouponError{{core::CouponError::TiltOutOfRange{tilt, max_angle_deg}}});
  return tilt;
}

struct FaceAngles {
  double v_deg;  // used for the V and Y-top faces
  double a_deg;  // used for the A face
};

// Each side prefers its own angle, then the other side's, then the drawn one. With the drawn
// angle, the tangent difference in the V to Y and square to A formulas is zero and only the size
// error remains.
FaceAngles face_angles(const BevelReadings& r, double d) {
  return {r.v_angle_deg.value_or(r.a_angle_deg.value_or(d)), r.a_angle_deg.value_or(r.v_angle_deg.value_or(d))};
}

// The top face's offset from the V to Y size.
double top_offset_from_v_to_y(double v, double theta_v, double d, double e, double h) {
  return (v - coupon_side_mm) - (tan_deg(theta_v) - tan_deg(d)) * (e + h);
}

// The top face's offset from the land of the Y-top side.
double top_offset_from_land(double l, double theta_v, double d, double e, double h) {
  // e / 3 is the land make_bevel_coupon draws. With theta_v equal to d this reduces to (l - e / 3)
  // * tan d: for 12 mm at 45 degrees, a land of 5 gives 1 mm whatever h is.
  return (e + h - e / 3.0) * tan_deg(d) - tan_deg(theta_v) * (e + h - l);
}

// The bottom face's offset from the square to A size.
double bottom_offset_from_square_to_a(double s, double theta_a, double d, double h) {
  return (tan_deg(theta_a) - tan_deg(d)) * h + (s - coupon_side_mm);
}

expected<double, core::CouponError> face_within(double offset, double limit, const char* reading, const char* face) {
  if (std::fabs(offset) > limit)
    return unexpected(core::CouponError{{core::CouponError::FaceOff{reading, face, offset}}});
  return offset;
}

struct FaceOffsets {
  std::optional<double> top_from_v_to_y;
  std::optional<double> top_from_land;
  std::optional<double> bottom;
};

expected<FaceOffsets, core::CouponError> face_offsets(const BevelReadings& r, double d, double e, double h) {
  const FaceAngles theta = face_angles(r, d);
  // Half the bevel's sideways run through the plate: 12 mm at 45 degrees allows 6 mm either way. A
  // larger offset becomes an error, not a correction.
  const double limit = e * tan_deg(d) / 2.0;
  FaceOffsets out;
  if (r.v_to_y_mm) {
    auto v = face_within(top_offset_from_v_to_y(*r.v_to_y_mm, theta.v_deg, d, e, h), limit, "V to Y size", "V");
    if (!v) return unexpected(v.error());
    out.top_from_v_to_y = *v;
  }
  if (r.land_mm) {
    auto v = face_within(top_offset_from_land(*r.land_mm, theta.v_deg, d, e, h), limit, "land", "Y Top");
    if (!v) return unexpected(v.error());
    out.top_from_land = *v;
  }
  if (r.square_to_a_mm) {
    auto v = face_within(bottom_offset_from_square_to_a(*r.square_to_a_mm, theta.a_deg, d, h), limit,
                         "square to A size", "A");
    if (!v) return unexpected(v.error());
    out.bottom = *v;
  }
  return out;
}

struct Correction {
  double offset_mm = 0.0;                 // taken off the row's offset
  std::optional<double> pivot_height_mm;  // the pivot height it should be, when it needs changing
};

// With both a top and a bottom estimate, their mean is the offset error and
// half their difference the pivot height's; one estimate is taken as it is.
Correction offset_correction(std::optional<double> top, std::optional<double> bottom, double d, double h) {
  Correction c;
  if (top && bottom) {
    // With top 1.0 and bottom 0.2, the offset error is 0.6 and n is 0.4. That exceeds 0.254, so at
    // 45 degrees the pivot height becomes h + 0.4; a smaller n leaves it unset.
    const double n = (*top - *bottom) / 2.0;
    c.offset_mm = (*top + *bottom) / 2.0;
    if (std::fabs(n) > fit_mm) c.pivot_height_mm = h + n / tan_deg(d);
  } else if (top) {
    // One face alone cannot tell an offset error from a height error, so no pivot height is given.
    c.offset_mm = *top;
  } else if (bottom) {
    c.offset_mm = *bottom;
  }
  return c;
}

}  // namespace

std::string_view coupon_feature_message_name(CouponFeature f) {
  switch (f) {
    case CouponFeature::Width: return "square width";
    case CouponFeature::Height: return "square height";
    case CouponFeature::Hole: return "hole";
    case CouponFeature::SlotWidth: return "slot width";
    case CouponFeature::SlotLength: return "slot length";
  }
  return "";
}

double coupon_feature_drawn_mm(CouponFeature f) {
  switch (f) {
    case CouponFeature::Width:
    case CouponFeature::Height: return coupon_side_mm;
    case CouponFeature::Hole: return 25.4;
    case CouponFeature::SlotWidth: return 12.7;
    case CouponFeature::SlotLength: return 50.8;
  }
  return 0.0;
}

bool coupon_feature_is_outside(CouponFeature f) { return f == CouponFeature::Width || f == CouponFeature::Height; }

std::optional<double> coupon_reading(const CouponReadings& r, CouponFeature f) {
  switch (f) {
    case CouponFeature::Width: return r.width_mm;
    case CouponFeature::Height: return r.height_mm;
    case CouponFeature::Hole: return r.hole_mm;
    case CouponFeature::SlotWidth: return r.slot_width_mm;
    case CouponFeature::SlotLength: return r.slot_length_mm;
  }
  return std::nullopt;
}

void make_hole_clockwise(kernel::Pline& pline) {
  if (kernel::pline_signed_area(pline) >= 0.0) kernel::pline_invert(pline);
}

kernel::Pline clockwise_circle(kernel::P centre, double radius) {
  const std::array<kernel::PlineVertex, 2> vs{
      {{centre.x - radius, centre.y, 1.0}, {centre.x + radius, centre.y, 1.0}}};
  // Two bulges of 1 run counter-clockwise, so for a positive radius the next call does reverse the
  // path.
  kernel::Pline circle = kernel::pline_from_vertices(vs, true);
  make_hole_clockwise(circle);
  return circle;
}

geometry::Part make_kerf_coupon(base::Uuid id) {
  std::vector<geometry::Contour> holes{
      {1, clockwise_circle({31.75, 50.8}, 12.7), geometry::ContourRole::Hole},
      {2, coupon_slot(), geometry::ContourRole::Hole},
  };
  return geometry::new_part_with_issues(id, "Kerf coupon", geometry::PartSource{"coupon.dxf", "", std::nullopt},
                                        coupon_outline(), std::move(holes), {});
}

geometry::Part make_bevel_coupon(base::Uuid id, double thickness_mm, double angle_deg) {
  geometry::Part part = geometry::new_part_with_issues(
      id, "Bevel coupon", geometry::PartSource{"bevel-coupon.dxf", "", std::nullopt}, coupon_outline(), {}, {});
  // Sides 0 and 2 face each other, so the V to Y size is measured along y; side 1 faces the square
  // side 3, so square to A is measured along x.
  part.bevels = {
      {0, 0u, geometry::Bevel{geometry::Bevel::V{angle_deg}}},
      {0, 1u, geometry::Bevel{geometry::Bevel::A{angle_deg}}},
      {0, 2u, geometry::Bevel{geometry::Bevel::YTop{angle_deg, thickness_mm / 3.0}}},
  };
  return part;
}

expected<CutWidthResult, core::CouponError> kerf_from_coupon_readings(double cut_with_mm,
                                                                      const CouponReadings& readings) {
  if (!is_positive_number(cut_with_mm)) return unexpected(core::CouponError{{core::CouponError::CutWidthNotPositive{}}});
  CutWidthResult out;
  for (const CouponFeature f : coupon_features) {
    const auto measured = coupon_reading(readings, f);
    if (!measured) continue;
    const std::string name(coupon_feature_message_name(f));
    if (!is_positive_number(*measured))
      return unexpected(core::CouponError{{core::CouponError::ReadingNotPositive{name}}});
    const double grown = *measured - coupon_feature_drawn_mm(f);
    // Extra kerf shrinks an outside size and widens an opening, hence the opposite signs. Cut with
    // 1.5, a width of 101.4 gives 1.5 + 0.2 = 1.7, and a hole of 25.6 gives 0.2 + 1.5 = 1.7.
    const double k = coupon_feature_is_outside(f) ? cut_with_mm - grown : grown + cut_with_mm;
    if (!(k > 0.0 && k < max_kerf_mm))
      return unexpected(core::CouponError{{core::CouponError::CutWidthImplausible{name, k}}});
    out.each.emplace_back(f, k);
  }
  // Must come before the mean, which divides by the count and is followed by a read of the front
  // element.
  if (out.each.empty()) return unexpected(core::CouponError{{core::CouponError::NoReadings{}}});

  double sum = 0.0;
  for (const auto& [f, k] : out.each) sum += k;
  out.kerf_mm = sum / static_cast<double>(out.each.size());
  out.worst = out.each.front().first;
  out.worst_mm = std::fabs(out.each.front().second - out.kerf_mm);
  for (const auto& [f, k] : out.each) {
    const double distance = std::fabs(k - out.kerf_mm);
    // A tie keeps the earlier reading. Kerfs of 1.7, 1.7 and 2.3 have the mean 1.9, so the third
    // is worst at 0.4 and the result is flagged; it still counts in the mean.
    if (distance > out.worst_mm) {
      out.worst = f;
      out.worst_mm = distance;
    }
  }
  out.fit_mm = fit_mm;
  out.off = out.worst_mm > fit_mm;
  return out;
}

BevelCouponInput bevel_row_for_coupon(const core::ProcessPreset& preset, double angle_deg, double pivot_height_mm) {
  BevelCouponInput in;
  in.angle_deg = angle_deg;
  in.thickness_mm = preset.thickness_mm;
  in.pivot_height_mm = pivot_height_mm;
  in.row = cam::bevel_row_for_angle(preset.bevel, angle_deg, core::preset_cut_width_mm(preset), preset.feed_mm_min);
  return in;
}

std::optional<double> average_of_readings(std::optional<double> a, std::optional<double> b) {
  if (a && b) return (*a + *b) / 2.0;
  if (a) return a;
  return b;
}

expected<BevelCouponRow, core::CouponError> bevel_from_coupon_readings(const BevelCouponInput& input,
                                                                       const BevelReadings& readings) {
  const double d = input.angle_deg;
  const double e = input.thickness_mm;
  const double h = input.pivot_height_mm;
  const double cut_tilt = input.row.tilt_deg;
  const double cut_offset = input.row.offset_mm;

  // The angle and thickness come first because the later formulas rest on them. Bad readings are
  // looked for before absent ones, so a lone reading of 0 reports ReadingNotPositive, not
  // NoReadings.
  if (auto ok = check_coupon_angle(d); !ok) return unexpected(ok.error());
  if (auto ok = check_thickness(e); !ok) return unexpected(ok.error());
  if (auto ok = check_bevel_readings_positive(readings); !ok) return unexpected(ok.error());
  if (auto ok = check_some_bevel_reading(readings); !ok) return unexpected(ok.error());
  if (auto ok = check_angles_from_vertical(readings, d); !ok) return unexpected(ok.error());

  const std::optional<double> measured = average_of_readings(readings.v_angle_deg, readings.a_angle_deg);
  const auto tilt = new_tilt(cut_tilt, d, measured);
  if (!tilt) return unexpected(tilt.error());

  const auto faces = face_offsets(readings, d, e, h);
  if (!faces) return unexpected(faces.error());
  const std::optional<double> top = average_of_readings(faces->top_from_v_to_y, faces->top_from_land);
  const Correction correction = offset_correction(top, faces->bottom, d, h);

  BevelCouponRow out;
  // Kerf and feed carry over from the row that was cut. With no size readings the correction is 0
  // and the offset carries over too.
  out.row = {d, *tilt, input.row.kerf_mm, input.row.feed_mm_min, cut_offset - correction.offset_mm};
  out.cut_tilt_deg = cut_tilt;
  out.cut_offset_mm = cut_offset;
  out.measured_deg = measured;
  out.top_mm = top;
  out.bottom_mm = faces->bottom;
  out.pivot_height_mm = correction.pivot_height_mm;
  // Stays false unless both top estimates exist, as a single one has nothing to disagree with.
  out.off = faces->top_from_v_to_y && faces->top_from_land &&
            std::fabs(*faces->top_from_v_to_y - *faces->top_from_land) > fit_mm;
  out.recut = measured && std::fabs(*measured - d) > recut_deg;
  out.fit_mm = fit_mm;
  return out;
}

}  // namespace torvane::setup
