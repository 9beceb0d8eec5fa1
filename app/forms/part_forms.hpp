// The part and import forms of the command channel: the outcome of importing
// a file, a part as the page draws and edits it (its contours, marks, open
// lines, features and sides as flat point lists around the centre of its
// box), and the edit the page asks for. Bevels, issues and units keep the
// geometry model's own forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/record.hpp"
#include "base/uuid.hpp"
#include "geometry/json_feature.hpp"
#include "geometry/json_part_members.hpp"
#include "geometry/part.hpp"

namespace torvane::app::forms {

// One milled feature: its outline and islands as flat point lists.
struct FeatureInfo {
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
  std::string layer;
  std::optional<double> depth_mm;
  std::vector<double> outline;
  bool closed = false;
  std::vector<std::vector<double>> islands;
  std::optional<double> diameter_mm;  // when the outline is a circle
};
template <class V>
void fields(V& v, FeatureInfo& f) {
  v.record("FeatureInfo", base::json::skip_unknown);
  v("kind", f.kind);
  v("layer", f.layer);
  v("depth_mm", f.depth_mm);
  v("outline", f.outline);
  v("closed", f.closed);
  v("islands", f.islands);
  v("diameter_mm", f.diameter_mm);
}

// One side of a contour (a run of segments between corners), the unit the
// page offers for edge bevels; it may run past the last segment on to 0.
struct SideInfo {
  std::uint32_t contour = 0;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::vector<double> points;  // the side's open polyline
};
template <class V>
void fields(V& v, SideInfo& s) {
  v.record("SideInfo", base::json::skip_unknown);
  v("contour", s.contour);
  v("first", s.first);
  v("count", s.count);
  v("points", s.points);
}

// A part for the page; every key is always written.
struct PartInfo {
  base::Uuid id;
  std::string name;
  std::string file_name;
  std::optional<geometry::Units> units_detected;  // none when the drawing declared none
  double w_mm = 0;
  double h_mm = 0;
  double area_mm2 = 0;
  std::uint64_t hole_count = 0;
  bool placeable = true;  // no issue of severity Error
  std::vector<geometry::Issue> issues;
  std::vector<double> outline;
  std::vector<std::vector<double>> holes;
  std::uint32_t outer_id = 0;
  std::vector<std::uint32_t> hole_ids;
  std::vector<std::optional<double>> hole_diameters;
  std::vector<std::optional<double>> mark_diameters;
  std::vector<std::vector<double>> marks;  // a closed mark repeats its first point
  std::vector<std::vector<double>> open_lines;
  std::vector<FeatureInfo> features;
  std::vector<SideInfo> sides;  // the outer contour's, then each hole's
  std::vector<geometry::EdgeBevel> bevels;
};
template <class V>
void fields(V& v, PartInfo& p) {
  v.record("PartInfo", base::json::skip_unknown);
  v("id", p.id);
  v("name", p.name);
  v("file_name", p.file_name);
  v("units_detected", p.units_detected);
  v("w_mm", p.w_mm);
  v("h_mm", p.h_mm);
  v("area_mm2", p.area_mm2);
  v("hole_count", p.hole_count);
  v("placeable", p.placeable);
  v("issues", p.issues);
  v("outline", p.outline);
  v("holes", p.holes);
  v("outer_id", p.outer_id);
  v("hole_ids", p.hole_ids);
  v("hole_diameters", p.hole_diameters);
  v("mark_diameters", p.mark_diameters);
  v("marks", p.marks);
  v("open_lines", p.open_lines);
  v("features", p.features);
  v("sides", p.sides);
  v("bevels", p.bevels);
}

// The outcome of importing one file, written {"kind": "...", fields...}.
struct ImportedFile {
  std::string file_name;
  std::vector<PartInfo> parts;
  std::vector<geometry::Issue> notices;
};
template <class V>
void fields(V& v, ImportedFile& o) {
  v.variant("ImportOutcome", "imported", base::json::tag_member("kind"));
  v("file_name", o.file_name);
  v("parts", o.parts);
  v("notices", o.notices);
}

// The file waits under `pending_id` until the user picks its units or
// accepts its parts; the sizes are [width, height] in mm of the box around
// all its parts, read as inches and as millimetres.
struct ImportNeedsChoice {
  base::Uuid pending_id;
  std::string file_name;
  bool units_missing = false;
  std::uint64_t part_count = 0;
  std::vector<double> as_inches;
  std::vector<double> as_mm;
};
template <class V>
void fields(V& v, ImportNeedsChoice& o) {
  v.variant("ImportOutcome", "needs_choice", base::json::tag_member("kind"));
  v("pending_id", o.pending_id);
  v("file_name", o.file_name);
  v("units_missing", o.units_missing);
  v("part_count", o.part_count);
  v("as_inches", o.as_inches);
  v("as_mm", o.as_mm);
}

struct ImportCancelled {
  std::string file_name;
};
template <class V>
void fields(V& v, ImportCancelled& o) {
  v.variant("ImportOutcome", "cancelled", base::json::tag_member("kind"));
  v("file_name", o.file_name);
}

struct ImportFailed {
  std::string file_name;
  std::string message;
};
template <class V>
void fields(V& v, ImportFailed& o) {
  v.variant("ImportOutcome", "failed", base::json::tag_member("kind"));
  v("file_name", o.file_name);
  v("message", o.message);
}

using ImportOutcome = std::variant<ImportedFile, ImportNeedsChoice, ImportCancelled, ImportFailed>;

// A shape to mill: `at` is a hole's contour id for `mill_holes`, else an index.
struct MillShape {
  base::json::Usize at;
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
  std::optional<double> depth_mm;  // none: no depth of its own
};
template <class V>
void fields(V& v, MillShape& m) {
  v.record("MillShape", base::json::skip_unknown);
  v("at", m.at);
  v("kind", m.kind);
  v("depth_mm", m.depth_mm, base::json::defaulted);
}

// The edit of `edit_part`. Every list may be left out (empty); `bevels`, when
// given and not null, is the part's whole new list of edge bevels.
struct PartEdit {
  std::vector<std::uint32_t> holes;
  std::vector<base::json::Usize> marks;
  std::vector<base::json::Usize> open_lines;
  std::vector<std::uint32_t> mark_holes;
  std::vector<base::json::Usize> mark_open_lines;
  std::vector<base::json::Usize> cut_marks;
  std::vector<base::json::Usize> features;
  std::vector<MillShape> mill_holes;
  std::vector<MillShape> mill_marks;
  std::vector<MillShape> mill_open_lines;
  std::vector<MillShape> mill_features;
  std::vector<base::json::Usize> cut_features;
  std::optional<std::vector<geometry::EdgeBevel>> bevels;
};
template <class V>
void fields(V& v, PartEdit& e) {
  v.record("PartEdit", base::json::skip_unknown);
  v("holes", e.holes, base::json::defaulted);
  v("marks", e.marks, base::json::defaulted);
  v("open_lines", e.open_lines, base::json::defaulted);
  v("mark_holes", e.mark_holes, base::json::defaulted);
  v("mark_open_lines", e.mark_open_lines, base::json::defaulted);
  v("cut_marks", e.cut_marks, base::json::defaulted);
  v("features", e.features, base::json::defaulted);
  v("mill_holes", e.mill_holes, base::json::defaulted);
  v("mill_marks", e.mill_marks, base::json::defaulted);
  v("mill_open_lines", e.mill_open_lines, base::json::defaulted);
  v("mill_features", e.mill_features, base::json::defaulted);
  v("cut_features", e.cut_features, base::json::defaulted);
  v("bevels", e.bevels, base::json::defaulted);
}

}  // namespace torvane::app::forms
