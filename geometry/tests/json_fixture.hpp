// A document holding every geometry record of the part members in each of its
// shapes (tests/data/json_part_members.json), shared by the round-trip test and
// `torvane-dev geometry-json`, which the Python check reads back.
#pragma once

#include <vector>

#include "base/json/record.hpp"
#include "geometry/json_feature.hpp"
#include "geometry/json_part_members.hpp"
#include "geometry/json_pline.hpp"

namespace torvane::geometry::testing {

struct MembersFixture {
  std::vector<kernel::P> points;
  std::vector<kernel::Rect> rects;
  std::vector<kernel::Pline> plines;
  std::vector<PartSource> sources;
  std::vector<Contour> contours;
  std::vector<Mark> marks;
  std::vector<OpenLine> open_lines;
  std::vector<Bevel> bevels;
  std::vector<EdgeBevel> edge_bevels;
  std::vector<Issue> issues;
  std::vector<Feature> features;
  friend bool operator==(const MembersFixture&, const MembersFixture&) = default;
};

template <class V>
void fields(V& v, MembersFixture& f) {
  v.record("MembersFixture", base::json::refuse_unknown);
  v("points", f.points);
  v("rects", f.rects);
  v("plines", f.plines);
  v("sources", f.sources);
  v("contours", f.contours);
  v("marks", f.marks);
  v("open_lines", f.open_lines);
  v("bevels", f.bevels);
  v("edge_bevels", f.edge_bevels);
  v("issues", f.issues);
  v("features", f.features);
}

}  // namespace torvane::geometry::testing
