// A job-like document of stored parts, their copies and one sheet, read and
// written by `torvane-dev geometry-layout-json` for the Python check of the
// part and layout forms.
#pragma once

#include <vector>

#include "base/json/record.hpp"
#include "geometry/json_part.hpp"
#include "geometry/json_placement.hpp"

namespace torvane::geometry::testing {

struct LayoutFixture {
  std::vector<Part> parts;
  std::vector<Instance> instances;
  Sheet sheet;
  friend bool operator==(const LayoutFixture&, const LayoutFixture&) = default;
};

template <class V>
void fields(V& v, LayoutFixture& f) {
  v.record("LayoutFixture", base::json::refuse_unknown);
  v("parts", f.parts);
  v("instances", f.instances);
  v("sheet", f.sheet);
}

}  // namespace torvane::geometry::testing
