// JSON forms of a part's members: the drawing source, contours, marks, open
// lines, edge bevels with their six bevel shapes, and issues, each declared
// once for every reader and writer of base/json. All of them skip keys they
// do not know. The page gets edge bevels and bevels as compact text.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "geometry/issue.hpp"
#include "geometry/json_pline.hpp"
#include "geometry/part.hpp"

namespace torvane::geometry {

constexpr std::array<std::string_view, 10> enum_names(Units) {
  return {"in", "ft", "yd", "mil", "uin", "mm", "cm", "dm", "m", "um"};
}
constexpr std::array<std::string_view, 2> enum_names(ContourRole) { return {"Outer", "Hole"}; }
constexpr std::array<std::string_view, 2> enum_names(Severity) { return {"Error", "Warning"}; }
constexpr std::array<std::string_view, 18> enum_names(IssueCode) {
  return {"OpenContour",     "UnsupportedEntity", "UnitsMissing", "Overlap",      "OutsideSheet",
          "SpacingTooSmall", "Unplaced",          "LeadInConflict", "HoleTooSmall", "OffsetFailed",
          "OutsideBed",      "InvalidGcode",      "MarksLeftOut", "EarlierCut",   "TabsLeftOut",
          "FeaturesLeftOut", "Bevel",             "EarlyDrop"};
}

// Positional form: all three, the units possibly null; written with null for none.
template <class V>
void fields(V& v, PartSource& s) {
  v.record("PartSource", base::json::skip_unknown);
  v("file_name", s.file_name);
  v("sha256", s.sha256);
  v("units_detected", s.units_detected);
}

template <class V>
void fields(V& v, Contour& c) {
  v.record("Contour", base::json::skip_unknown);
  v("id", c.id);
  v("pline", c.pline);
  v("role", c.role);
}

template <class V>
void fields(V& v, Mark& m) {
  v.record("Mark", base::json::skip_unknown);
  v("pline", m.pline);
}

template <class V>
void fields(V& v, OpenLine& o) {
  v.record("OpenLine", base::json::skip_unknown);
  v("pline", o.pline);
  v("at", o.at);
}

// The six shapes, each {"Name": {fields}}. The two depths of X and K are left
// out while unset and may be left off the end of the positional form.
template <class F>
void fields(F& v, Bevel::V& b) {
  v.variant("Bevel", "V", base::json::skip_unknown);
  v("angle_deg", b.angle_deg);
}
template <class F>
void fields(F& v, Bevel::A& b) {
  v.variant("Bevel", "A", base::json::skip_unknown);
  v("angle_deg", b.angle_deg);
}
template <class F>
void fields(F& v, Bevel::YTop& b) {
  v.variant("Bevel", "YTop", base::json::skip_unknown);
  v("angle_deg", b.angle_deg);
  v("land_mm", b.land_mm);
}
template <class F>
void fields(F& v, Bevel::YBottom& b) {
  v.variant("Bevel", "YBottom", base::json::skip_unknown);
  v("angle_deg", b.angle_deg);
  v("land_mm", b.land_mm);
}
template <class F>
void fields(F& v, Bevel::X& b) {
  v.variant("Bevel", "X", base::json::skip_unknown);
  v("top_deg", b.top_deg);
  v("bottom_deg", b.bottom_deg);
  v("top_depth_mm", b.top_depth_mm, base::json::defaulted, base::json::omit_default);
  v("bottom_depth_mm", b.bottom_depth_mm, base::json::defaulted, base::json::omit_default);
}
template <class F>
void fields(F& v, Bevel::K& b) {
  v.variant("Bevel", "K", base::json::skip_unknown);
  v("top_deg", b.top_deg);
  v("bottom_deg", b.bottom_deg);
  v("land_mm", b.land_mm);
  v("top_depth_mm", b.top_depth_mm, base::json::defaulted, base::json::omit_default);
  v("bottom_depth_mm", b.bottom_depth_mm, base::json::defaulted, base::json::omit_default);
}

// `segment` is left out while unset; in the positional form it may be null,
// and an array that ends before it fails at the missing `bevel`.
template <class V>
void fields(V& v, EdgeBevel& e) {
  v.record("EdgeBevel", base::json::skip_unknown);
  v("contour", e.contour);
  v("segment", e.segment, base::json::defaulted, base::json::omit_default);
  v("bevel", e.bevel);
}

// All six keys always written, unset ones as null; the positional form must
// hold all six.
template <class V>
void fields(V& v, Issue& i) {
  v.record("Issue", base::json::skip_unknown);
  v("severity", i.severity);
  v("code", i.code);
  v("message", i.message);
  v("part_id", i.part_id);
  v("instance_id", i.instance_id);
  v("at", i.at);
}

// A bevel from an already parsed value: the one-key object only (its fields
// as an object, never positional).
expected<Bevel, base::Error> deserialize_bevel_from_value(const nlohmann::json& value);

}  // namespace torvane::geometry

namespace torvane::base::json {

// A Bevel is its shape: the externally tagged variant.
template <>
struct Codec<geometry::Bevel> {
  using Shape = decltype(geometry::Bevel::shape);
  static bool read(Source& s, geometry::Bevel& out) { return Codec<Shape>::read(s, out.shape); }
  static void write(Sink& k, const geometry::Bevel& b) { Codec<Shape>::write(k, b.shape); }
};

}  // namespace torvane::base::json
