// JSON form of a part's milled features and of their kind (the kind names are
// also those of the machine profile's milled layers). Declared once for every
// reader and writer of base/json; unknown keys are skipped.
#pragma once

#include <array>
#include <string_view>

#include "base/json/record.hpp"
#include "geometry/json_part_members.hpp"
#include "geometry/json_pline.hpp"
#include "geometry/part.hpp"

namespace torvane::geometry {

constexpr std::array<std::string_view, 3> enum_names(FeatureKind) {
  return {"Pocket", "Drill", "Engrave"};
}

// `depth_mm` is written only when set (a depth that is not finite as null),
// `islands` only when not empty; the positional form holds at least `kind`
// through `outline`, `depth_mm` possibly null.
template <class V>
void fields(V& v, Feature& f) {
  v.record("Feature", base::json::skip_unknown);
  v("kind", f.kind);
  v("layer", f.layer);
  v("depth_mm", f.depth_mm, base::json::defaulted, base::json::omit_default);
  v("outline", f.outline);
  v("islands", f.islands, base::json::defaulted, base::json::omit_default);
}

}  // namespace torvane::geometry
