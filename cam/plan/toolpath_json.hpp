// The JSON form of the toolpath, declared once: externally tagged steps
// ("TorchOff" bare, {"Comment": "text"}, {"Rapid": {"to": ...}}), segments
// and statistics with their fields in declaration order. Read and write it
// with base/json's read_text / read_value / write_text / write_value.
#pragma once

#include <array>
#include <string_view>

#include "base/json/record.hpp"
#include "cam/plan/toolpath.hpp"
#include "geometry/json_pline.hpp"

namespace torvane::cam {

namespace json = base::json;

// The names stand in the order of CutKind's declaration, so Mark, with value 4, is the fifth. A
// new kind must go in at the same place in both lists and the array size must grow with it; a size
// raised without a name still compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, 10> enum_names(CutKind) {
  return {"LeadIn", "Profile", "Overcut", "LeadOut", "Mark",
          "Link",   "Loop",    "Pocket",  "Drill",   "Engrave"};
}

template <class V>
void fields(V& v, Line& s) {
  v.variant("Seg", "Line");
  v("to", s.to);
}
template <class V>
void fields(V& v, Arc& s) {
  v.variant("Seg", "Arc");
  v("to", s.to);
  v("center", s.center);
  v("ccw", s.ccw);
}

// A plain record without a tag of its own, since it occurs only as the `source` of a Pierce. The
// reserved contour ids pass through as ordinary numbers.
template <class V>
void fields(V& v, PierceSource& s) {
  v.record("PierceSource", json::skip_unknown);
  v("instance_id", s.instance_id);
  v("contour_id", s.contour_id);
}

// As a newtype the string is the step's value itself, so the name "text" does not show up as a
// key.
template <class V>
void fields(V& v, Comment& o) {
  v.variant("ToolpathOp", "Comment", json::newtype_variant);
  v("text", o.text);
}
template <class V>
void fields(V& v, Rapid& o) {
  v.variant("ToolpathOp", "Rapid");
  v("to", o.to);
}
template <class V>
void fields(V& v, Pierce& o) {
  v.variant("ToolpathOp", "Pierce");
  v("at", o.at);
  v("source", o.source);
}
// The segment brings its own tag, which nests inside the step's: {"Cut": {"seg": {"Line": {"to":
// ...}}, "feed_mm_min": 1200, "kind": "Profile"}}.
template <class V>
void fields(V& v, Cut& o) {
  v.variant("ToolpathOp", "Cut");
  v("seg", o.seg);
  v("feed_mm_min", o.feed_mm_min);
  v("kind", o.kind);
}
// Without fields there is nothing to visit, so the parameter stays unnamed and the tag alone is
// the step.
template <class V>
void fields(V& v, TorchOff&) {
  v.variant("ToolpathOp", "TorchOff", json::unit_variant);
}
template <class V>
void fields(V& v, MarkOn& o) {
  v.variant("ToolpathOp", "MarkOn");
  v("at", o.at);
}
template <class V>
void fields(V& v, MarkOff&) {
  v.variant("ToolpathOp", "MarkOff", json::unit_variant);
}
template <class V>
void fields(V& v, RapidZ& o) {
  v.variant("ToolpathOp", "RapidZ");
  v("to_z", o.to_z);
}
template <class V>
void fields(V& v, ZMove& o) {
  v.variant("ToolpathOp", "ZMove");
  v("to_z", o.to_z);
  v("feed_mm_min", o.feed_mm_min);
}
template <class V>
void fields(V& v, Ramp& o) {
  v.variant("ToolpathOp", "Ramp");
  v("seg", o.seg);
  v("to_z", o.to_z);
  v("feed_mm_min", o.feed_mm_min);
  v("kind", o.kind);
}
template <class V>
void fields(V& v, TiltCut& o) {
  v.variant("ToolpathOp", "TiltCut");
  v("seg", o.seg);
  v("to_deg", o.to_deg);
  v("feed_mm_min", o.feed_mm_min);
  v("kind", o.kind);
}
template <class V>
void fields(V& v, Tilt& o) {
  v.variant("ToolpathOp", "Tilt");
  v("to_deg", o.to_deg);
  v("secs", o.secs);
}

// The figures are taken as they stand and not worked out from the steps, so code that changes
// `ops` has to run toolpath_stats again before writing.
template <class V>
void fields(V& v, ToolpathStats& s) {
  v.record("ToolpathStats", json::skip_unknown);
  v("pierces", s.pierces);
  v("cut_len_mm", s.cut_len_mm);
  v("rapid_len_mm", s.rapid_len_mm);
  v("est_time_s", s.est_time_s);
}

template <class V>
void fields(V& v, Toolpath& t) {
  v.record("Toolpath", json::skip_unknown);
  v("ops", t.ops);
  v("stats", t.stats);
}

}  // namespace torvane::cam
