/*
 * Turns a layout into a LayoutScore that can be compared with others, and gives a finer key for
 * ties. Both scorers walk the instances, sum the area of unplaced ones and merge the boxes of
 * placed ones per sheet, then hand the map to finish, which takes the gather values from the
 * highest sheet. They differ in where a box comes from: stored orientation bounds, or the
 * footprint turned by the record's angle. gravity_key_sum works separately, on listed instances.
 */
#include "nest/place/layout_score.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "geometry/place.hpp"

namespace torvane::nest {

namespace {

struct SheetUse {
  kernel::Rect box;
  double area = 0.0;
};

// Adds one placed box to its sheet's use; returns nothing.
void add_to_sheet(std::map<std::uint32_t, SheetUse>& sheets, std::uint32_t sheet, const kernel::Rect& box,
                  double area) {
  // Inserted with area 0, since the shared addition at the end also runs for the first box;
  // inserting its area here would count it twice.
  auto [it, fresh] = sheets.try_emplace(sheet, SheetUse{box, 0.0});
  SheetUse& use = it->second;
  if (!fresh) {
    use.box.min.x = std::min(use.box.min.x, box.min.x);
    use.box.min.y = std::min(use.box.min.y, box.min.y);
    use.box.max.x = std::max(use.box.max.x, box.max.x);
    use.box.max.y = std::max(use.box.max.y, box.max.y);
  }
  use.area += area;
}

LayoutScore finish(const NestProblem& problem, const std::map<std::uint32_t, SheetUse>& sheets, double unplaced) {
  LayoutScore s;
  s.unplaced_area = unplaced;
  // With nothing placed, all fields but the unplaced area keep their defaults.
  if (sheets.empty()) return s;
  // The map is ordered by sheet number, so its last entry is the highest sheet. An empty sheet in
  // between still counts: copies on sheets 0 and 2 give sheets_used 3.
  const auto& [last, use] = *sheets.rbegin();
  s.sheets_used = last + 1;
  s.last_sheet_area = use.area;
  const GatherMeasure m = gather_measure(problem.gather, problem.sheet_box, use.box);
  s.gather_score = m.gather_score;
  s.box_area = m.box_area;
  return s;
}

}  // namespace

LayoutScore score_nest_placements(const NestProblem& problem, const NestPlacements& placements) {
  std::map<std::uint32_t, SheetUse> sheets;
  double unplaced = 0.0;
  // Stops at the shorter of the two lists, so surplus entries on either side add nothing to the
  // score.
  for (std::size_t j = 0; j < placements.size() && j < problem.instance_part.size(); ++j) {
    const NestPart& part = problem.parts[problem.instance_part[j]];
    const auto& p = placements[j];
    if (!p) {
      unplaced += part.part_area;
      continue;
    }
    const PartOrientation& o = part.orientations.at(p->orientation);
    add_to_sheet(sheets, p->sheet, {{p->x + o.min_x, p->y + o.min_y}, {p->x + o.max_x, p->y + o.max_y}},
                 part.part_area);
  }
  return finish(problem, sheets, unplaced);
}

LayoutScore score_output_placements(const NestProblem& problem, std::span<const PlacedInstance> records) {
  std::map<std::uint32_t, SheetUse> sheets;
  double unplaced = 0.0;
  for (std::size_t j = 0; j < records.size() && j < problem.instance_part.size(); ++j) {
    const NestPart& part = problem.parts[problem.instance_part[j]];
    const auto& placed = records[j].placed;
    if (!placed) {
      unplaced += part.part_area;
      continue;
    }
    const auto cs = geometry::rotation_cos_sin(placed->rotation_deg);
    // Starts empty so that the first turned vertex seeds the box; starting from zeros would
    // stretch it to the origin.
    std::optional<kernel::Rect> box;
    for (const kernel::P& v : part.footprint) {
      const kernel::P q{cs.cos * v.x - cs.sin * v.y + placed->x_mm, cs.sin * v.x + cs.cos * v.y + placed->y_mm};
      if (!box) {
        box = kernel::Rect{q, q};
        continue;
      }
      box->min.x = std::min(box->min.x, q.x);
      box->min.y = std::min(box->min.y, q.y);
      box->max.x = std::max(box->max.x, q.x);
      box->max.y = std::max(box->max.y, q.y);
    }
    // A part without footprint vertices counts as a single point at its position, and its area is
    // still added.
    if (!box) box = kernel::Rect{{placed->x_mm, placed->y_mm}, {placed->x_mm, placed->y_mm}};
    add_to_sheet(sheets, placed->sheet, *box, part.part_area);
  }
  return finish(problem, sheets, unplaced);
}

double gravity_key_sum(const NestProblem& problem, std::span<const std::uint64_t> instances,
                       const NestPlacements& placements) {
  const kernel::Rect& s = problem.sheet_box;
  // A square sheet counts as tall, so y comes first there.
  const bool tall = s.max.y - s.min.y >= s.max.x - s.min.x;
  double sum = 0.0;
  for (std::uint64_t j : instances) {
    const auto& p = placements.at(j);
    if (!p) continue;
    const PartOrientation& o = problem.parts[problem.instance_part.at(j)].orientations.at(p->orientation);
    // Measured to the copy's near side, so a copy touching the gather edge gives 0 whatever its
    // size, unlike the far-side distances of placement_reach.
    const double left = p->x + o.min_x - s.min.x;
    const double bottom = p->y + o.min_y - s.min.y;
    const double right = s.max.x - (p->x + o.max_x);
    const double top = s.max.y - (p->y + o.max_y);
    // Along the sheet's longer direction first: y first on a tall sheet.
    auto pick = [&](double y_side, double x_side) {
      return tall ? std::pair{y_side, x_side} : std::pair{x_side, y_side};
    };
    std::pair<double, double> key;
    switch (problem.gather) {
      case Gather::bottom_left: key = pick(bottom, left); break;
      case Gather::bottom_right: key = pick(bottom, right); break;
      case Gather::top_left: key = pick(top, left); break;
      case Gather::top_right: key = pick(top, right); break;
      // The two edge gathers put their own edge first whatever the sheet's shape, so they bypass
      // pick.
      case Gather::bottom: key = {bottom, left}; break;
      case Gather::left: key = {left, bottom}; break;
    }
    const auto [primary, secondary] = key;
    // Sheet 1, primary 12 and secondary 340 give 1e9 + 12000 + 340 = 1000012340. One unit of
    // primary distance equals 1000 units of secondary, so the sum is a weighting and not a strict
    // ordering.
    sum += static_cast<double>(p->sheet) * 1e9 + primary * 1000.0 + secondary;
  }
  return sum;
}

}  // namespace torvane::nest
