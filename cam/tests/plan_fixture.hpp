// Parts and sheets for the sheet planner's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cam/plan/plan_records.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam::plan_fixture {

// Builds small parts, places copies of them and bundles these with cut settings into planner
// input. Loops go into make_part, its shared part into place, and the copies into sheet_of. Ids
// keep only the low byte of their number, and place adds 100 to the copy number, so copies 0 to
// 155 get distinct ids.
inline base::Uuid id_of(int n) {
  base::Uuid u;
  u.bytes[15] = static_cast<std::uint8_t>(n);
  u.bytes[0] = 0x40;
  return u;
}

inline kernel::Pline rect_loop(double x0, double y0, double x1, double y1, bool clockwise) {
  kernel::Pline pl{{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}, true};
  if (clockwise) kernel::pline_invert(pl);
  return pl;
}

// Two vertices at opposite ends of a diameter, each with bulge 1, the tangent of a quarter of the
// 180 degree sweep, make two half circles.
inline kernel::Pline circle_loop(kernel::P c, double r, bool clockwise) {
  kernel::Pline pl{{{c.x + r, c.y, 1}, {c.x - r, c.y, 1}}, true};
  if (clockwise) kernel::pline_invert(pl);
  return pl;
}

// A part with its outline (counter-clockwise) as contour 0 and the holes
// (clockwise) as contours 1, 2, ...
inline std::shared_ptr<const geometry::Part> make_part(int id, std::string name, kernel::Pline outline,
                                                       std::vector<kernel::Pline> holes = {}) {
  auto p = std::make_shared<geometry::Part>();
  p->id = id_of(id);
  p->name = std::move(name);
  p->outer = geometry::Contour{0, std::move(outline), geometry::ContourRole::Outer};
  std::uint32_t n = 1;
  // Holes are numbered in the order given, and their direction is stored as passed in, so the
  // caller must supply clockwise loops.
  for (auto& h : holes) p->holes.push_back(geometry::Contour{n++, std::move(h), geometry::ContourRole::Hole});
  // Measured from the stored contour because `outline` has already been moved from.
  p->bbox = kernel::pline_extents(p->outer.pline).value_or(kernel::Rect{});
  return p;
}

// A copy whose bbox centre lands on (x, y).
inline PlacedPart place(int copy_id, std::shared_ptr<const geometry::Part> part, double x, double y,
                        double rotation = 0, bool mirrored = false) {
  PlacedPart c;
  c.instance_id = id_of(100 + copy_id);
  c.part = std::move(part);
  c.placement = geometry::Placement{x, y, rotation, mirrored, 0};
  return c;
}

inline CutSettings plasma(double width = 1.5) {
  CutSettings s;
  s.cut_width_mm = width;
  s.feed_mm_min = 2000;
  s.lead_in = core::Lead{core::LeadKind::Line, 2, 0};
  s.lead_out = core::Lead{core::LeadKind::Line, 1, 0};
  s.overcut_mm = 1;
  s.pierce_delay_s = 0.5;
  s.rapid_mm_min = 10000;
  s.cut_direction = core::CutDirection::Conventional;
  s.process = core::Process::Plasma;
  return s;
}

inline SheetPlanInput sheet_of(CutSettings s, std::vector<PlacedPart> copies) {
  SheetPlanInput in;
  in.settings = std::move(s);
  in.copies = std::move(copies);
  // A default size that callers may overwrite afterwards; whether the copies fit is not checked
  // here.
  in.sheet = kernel::Rect{{0, 0}, {1000, 500}};
  return in;
}

}  // namespace torvane::cam::plan_fixture
