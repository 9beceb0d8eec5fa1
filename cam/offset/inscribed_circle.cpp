/*
 * Finds the point inside a closed polyline that lies farthest from its boundary, by branch and
 * bound over squares. Each square carries an upper bound on what its points can reach, and a
 * priority queue hands out the highest bound first. A square that cannot beat the best centre by
 * more than the precision is dropped; the others are cut in four.
 */
#include "cam/offset/inscribed_circle.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

#include "base/order.hpp"

namespace torvane::cam {

namespace {

// Distance from p to the polyline, positive inside and negative outside.
double signed_boundary_distance(const kernel::Pline& pl, kernel::P p) {
  const auto near = kernel::pline_closest_point(pl, p);
  if (!near) return -std::numeric_limits<double>::infinity();
  return kernel::pline_contains_point(pl, p) ? near->distance : -near->distance;
}

struct InscribedCell {
  kernel::P centre;
  double half = 0.0;      // half the side
  double distance = 0.0;  // signed distance of the centre
  // Signed distance changes by no more than the distance moved, and a corner lies half × √2 from
  // the centre: half 2 at distance 1 gives 3.83.
  double reach() const { return distance + half * std::sqrt(2.0); }  // the best any point inside can do
};

struct CellOrder {
  bool operator()(const InscribedCell& a, const InscribedCell& b) const {
    return base::total_less(a.reach(), b.reach());
  }
};

}  // namespace

double largest_inscribed_circle(const kernel::Pline& pl, double precision) {
  return largest_inscribed_circle_of(pl, precision).radius;
}

InscribedCircle largest_inscribed_circle_of(const kernel::Pline& pl, double precision) {
  const auto box = kernel::pline_extents(pl);
  if (!box) return {};
  const kernel::P middle = 0.5 * (box->min + box->max);
  if (!(precision > 0.0)) return {middle, 0.0};
  const double w = box->max.x - box->min.x;
  const double h = box->max.y - box->min.y;
  if (!(w > 0.0) || !(h > 0.0)) return {middle, 0.0};
  const double side = std::min(w, h);
  std::priority_queue<InscribedCell, std::vector<InscribedCell>, CellOrder> cells;
  auto cell_at = [&](kernel::P c, double half) {
    return InscribedCell{c, half, signed_boundary_distance(pl, c)};
  };
  // Squares as wide as the shorter side cover the box: 10 by 4 starts them at x offsets 0, 4 and
  // 8, the last overhanging.
  for (double x = box->min.x; x < box->max.x; x += side)
    for (double y = box->min.y; y < box->max.y; y += side)
      cells.push(cell_at({x + side / 2, y + side / 2}, side / 2));
  InscribedCell best = cell_at({box->min.x + w / 2, box->min.y + h / 2}, 0.0);
  int split = 0;
  while (!cells.empty() && split < 20000) {
    const InscribedCell c = cells.top();
    cells.pop();
    if (c.distance > best.distance) best = c;
    if (!(c.reach() - best.distance > precision)) continue;
    ++split;
    const double q = c.half / 2;
    for (const kernel::P d : {kernel::P{-q, -q}, kernel::P{q, -q}, kernel::P{-q, q}, kernel::P{q, q}})
      cells.push(cell_at(c.centre + d, q));
  }
  // A best centre outside the polyline has a negative distance, reported as radius 0.
  return {best.centre, std::max(best.distance, 0.0)};
}

}  // namespace torvane::cam
