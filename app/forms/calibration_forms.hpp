// The calibration dialogs on the command channel: the readings of the kerf
// and bevel coupons as the page sends them (strict, five numbers or nulls)
// and the kerf and bevel-row answers, every member written.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "base/json/record.hpp"
#include "core/preset/preset_json.hpp"
#include "setup/coupons.hpp"

// Declared in the records' own namespace, where argument-dependent lookup
// finds them.
namespace torvane::setup {

constexpr std::array<std::string_view, 5> enum_names(CouponFeature) {
  return {"Width", "Height", "Hole", "SlotWidth", "SlotLength"};
}

// No field has a default, so an array must hold all five.
template <class V>
void fields(V& v, CouponReadings& r) {
  v.record("CouponReadings", base::json::refuse_unknown);
  v("width_mm", r.width_mm);
  v("height_mm", r.height_mm);
  v("hole_mm", r.hole_mm);
  v("slot_width_mm", r.slot_width_mm);
  v("slot_length_mm", r.slot_length_mm);
}

template <class V>
void fields(V& v, BevelReadings& r) {
  v.record("BevelReadings", base::json::refuse_unknown);
  v("v_angle_deg", r.v_angle_deg);
  v("a_angle_deg", r.a_angle_deg);
  v("land_mm", r.land_mm);
  v("v_to_y_mm", r.v_to_y_mm);
  v("square_to_a_mm", r.square_to_a_mm);
}

template <class V>
void fields(V& v, CutWidthResult& r) {
  v.record("CutWidthResult", base::json::refuse_unknown);
  v("kerf_mm", r.kerf_mm);
  v("each", r.each);
  v("worst", r.worst);
  v("worst_mm", r.worst_mm);
  v("fit_mm", r.fit_mm);
  v("off", r.off);
}

template <class V>
void fields(V& v, BevelCouponRow& r) {
  v.record("BevelCouponRow", base::json::refuse_unknown);
  v("row", r.row);
  v("cut_tilt_deg", r.cut_tilt_deg);
  v("cut_offset_mm", r.cut_offset_mm);
  v("measured_deg", r.measured_deg);
  v("top_mm", r.top_mm);
  v("bottom_mm", r.bottom_mm);
  v("pivot_height_mm", r.pivot_height_mm);
  v("off", r.off);
  v("recut", r.recut);
  v("fit_mm", r.fit_mm);
}

}  // namespace torvane::setup

namespace torvane::base::json {

// One reading's kerf: [name, kerf]. Written only.
template <>
struct Codec<std::pair<setup::CouponFeature, double>> {
  static bool read(Source& s, std::pair<setup::CouponFeature, double>&) { return s.fail(msg::written_only("each")); }
  static void write(Sink& k, const std::pair<setup::CouponFeature, double>& p) {
    k.begin_array();
    Codec<setup::CouponFeature>::write(k, p.first);
    k.floating(p.second);
    k.end_array();
  }
};

}  // namespace torvane::base::json
