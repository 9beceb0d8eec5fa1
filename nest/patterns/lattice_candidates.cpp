/*
 * Finds offsets at which a second copy of a part lies just outside the first copy's no-fit region,
 * and hands single copies and the best pairs to lattice_layout. For each pair the no-fit polygon
 * is turned to the first copy's angle, points on its boundary become trial offsets, and those that
 * still collide are dropped. The rest are scored by hull area and box size, and a few become
 * two-copy motifs.
 */
#include "nest/patterns/lattice_candidates.hpp"

#include <cmath>
#include <optional>

#include "base/order.hpp"
#include "geometry/place.hpp"
#include "kernel/overlay.hpp"
#include "nest/patterns/lattice.hpp"
#include "nest/problem/orders.hpp"

namespace torvane::nest {

namespace {

// How far a trial offset is moved off the no-fit boundary; strictly_in_nfp later rejects it if
// that step led into another part of the region.
constexpr double pair_shift = 0.0002;

// For an edge from (0, 0) to (10, 0) this gives (0, 1), the inner side of a counter-clockwise
// ring. A zero-length edge has no direction and gives a zero vector, which adds nothing to the sum
// at a corner.
kernel::P left_unit_normal(kernel::P p, kernel::P q) {
  const double dx = q.x - p.x;
  const double dy = q.y - p.y;
  const double len = std::hypot(dx, dy);
  if (len == 0.0) return {0.0, 0.0};
  return {-dy / len, dx / len};
}

Ring turned_points(std::span<const kernel::P> points, double angle_deg) {
  const geometry::CosSin cs = geometry::rotation_cos_sin(angle_deg);
  Ring out;
  out.reserve(points.size());
  for (const kernel::P& p : points) out.push_back({p.x * cs.cos - p.y * cs.sin, p.x * cs.sin + p.y * cs.cos});
  return out;
}

struct PairBox {
  double w = 0.0;
  double h = 0.0;
};

// The box enclosing o1's box and o2's box shifted by v.
PairBox enclosing_box(const PartOrientation& o1, const PartOrientation& o2, kernel::P v) {
  const double x0 = std::min(o1.min_x, o2.min_x + v.x);
  const double x1 = std::max(o1.max_x, o2.max_x + v.x);
  const double y0 = std::min(o1.min_y, o2.min_y + v.y);
  const double y1 = std::max(o1.max_y, o2.max_y + v.y);
  return {std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0)};
}

double pair_hull_area(std::span<const kernel::P> hull1, std::span<const kernel::P> hull2, kernel::P v) {
  std::vector<kernel::P> pts(hull1.begin(), hull1.end());
  for (const kernel::P& p : hull2) pts.push_back(p + v);
  return kernel::ring_signed_area(kernel::convex_hull_points(pts));
}

// The offsets of the second copy: every no-fit vertex pulled 0.0002 off the
// boundary along its corner normal, and every crossing of an edge with the
// four box-alignment lines pulled off along the edge's normal.
std::vector<kernel::P> pair_offset_candidates(std::span<const kernel::Polygon> turned, const PartOrientation& o1,
                                              const PartOrientation& o2) {
  // Shifts of the second copy at which the two boxes share a side. With x from 0 to 10 for o1 and
  // from -4 to 2 for o2, the vertical lines are x = 4 and x = 8.
  const double lines[4] = {o1.min_x - o2.min_x, o1.max_x - o2.max_x, o1.min_y - o2.min_y, o1.max_y - o2.max_y};
  std::vector<kernel::P> out;
  auto walk = [&](const Ring& closed) {
    if (closed.size() < 2) return;
    const std::size_t n = closed.size() - (closed.front() == closed.back() ? 1 : 0);
    if (n < 2) return;
    for (std::size_t l = 0; l < n; ++l) {
      const kernel::P prev = closed[(l + n - 1) % n];
      const kernel::P p = closed[l];
      const kernel::P next = closed[(l + 1) % n];
      const kernel::P n_in = left_unit_normal(prev, p);
      const kernel::P n_out = left_unit_normal(p, next);
      const kernel::P m = n_in + n_out;
      const double ml = std::hypot(m.x, m.y);
      const kernel::P dir = ml < 1e-12 ? n_in : kernel::P{m.x / ml, m.y / ml};
      // At corner (10, 0) of a counter-clockwise square the normals (0, 1) and (-1, 0) give dir
      // (-0.707, 0.707), so the offset becomes about (10.00014, -0.00014), outside both edges.
      out.push_back(p - pair_shift * dir);
      for (int k = 0; k < 4; ++k) {
        const bool on_x = k < 2;
        const double a = on_x ? p.x : p.y;
        const double b = on_x ? next.x : next.y;
        const double c = lines[k];
        // Only a strict change of side counts: an end lying on the line is already offered as a
        // vertex, and b - a cannot be zero in the division below.
        if (!((a - c) * (b - c) < 0.0)) continue;
        const double f = (c - a) / (b - a);
        const kernel::P at = on_x ? kernel::P{c, p.y + f * (next.y - p.y)} : kernel::P{p.x + f * (next.x - p.x), c};
        out.push_back(at - pair_shift * n_out);
      }
    }
  };
  for (const kernel::Polygon& poly : turned) {
    walk(poly.outer);
    for (const Ring& h : poly.holes) walk(h);
  }
  return out;
}

// Turns q back by the fixed angle, because the stored polygon is in its unturned frame while the
// offsets are in the turned one.
bool strictly_in_nfp(const NfpLookup& look, const geometry::CosSin& cs, kernel::P q) {
  if (!look.nfp) return false;
  return nfp_collides(*look.nfp, {q.x * cs.cos + q.y * cs.sin, -q.x * cs.sin + q.y * cs.cos});
}

}  // namespace

void collect_lattice_candidates(const NestProblem& problem, std::uint64_t part,
                                std::span<const std::uint64_t> orientations, std::span<const bool> row_directions,
                                bool thorough, const LatticeStopTest& stop_test, std::vector<Lattice>& out) {
  const std::size_t limit = thorough ? 6 : 2;
  const NestPart& shape = problem.parts[part];
  auto stop = [&] { return stop_test && stop_test(); };
  for (std::size_t i = 0; i < orientations.size(); ++i) {
    const std::uint64_t o1 = orientations[i];
    if (stop()) return;
    for (const bool dir : row_directions) {
      if (auto l = lattice_layout(problem, part, {MotifCopy{o1, {0, 0}}}, dir, thorough)) out.push_back(std::move(*l));
    }
    const PartOrientation& b1 = shape.orientations[o1];
    // Starts at i because the pair (o2, o1) is the same arrangement seen from the other copy; j
    // equal to i pairs two copies of one orientation.
    for (std::size_t j = i; j < orientations.size(); ++j) {
      const std::uint64_t o2 = orientations[j];
      if (stop()) return;
      const PartOrientation& b2 = shape.orientations[o2];
      const Ring hull1 = kernel::convex_hull_points(turned_points(shape.footprint, b1.angle_deg));
      const Ring hull2 = kernel::convex_hull_points(turned_points(shape.footprint, b2.angle_deg));
      const NfpLookup look = nfp_table_lookup(problem, part, o1, part, o2);
      const geometry::CosSin cs = geometry::rotation_cos_sin(look.fixed_angle_deg);
      std::vector<kernel::Polygon> turned;
      if (look.nfp) turned = transform_polygons(look.nfp->polygons, cs.cos, cs.sin, 0.0, 0.0);

      std::optional<std::pair<double, kernel::P>> best_hull;
      std::optional<std::pair<double, kernel::P>> best_box;
      std::optional<std::pair<double, kernel::P>> narrowest;
      std::optional<std::pair<double, kernel::P>> lowest;
      std::vector<PairOffset> records;
      for (const kernel::P& v : pair_offset_candidates(turned, b1, b2)) {
        if (strictly_in_nfp(look, cs, v)) continue;
        const double hull_area = pair_hull_area(hull1, hull2, v);
        const PairBox box = enclosing_box(b1, b2, v);
        const double box_area = box.w * box.h;
        if (!best_hull || hull_area < best_hull->first) best_hull = {hull_area, v};
        if (!best_box || box_area < best_box->first) best_box = {box_area, v};
        if (thorough) {
          records.push_back({hull_area, v.x, v.y});
          if (!narrowest || box.w < narrowest->first - 1e-6) narrowest = {box.w, v};
          if (!lowest || box.h < lowest->first - 1e-6) lowest = {box.h, v};
        }
      }
      // A pair without a no-fit polygon has no trial offsets, so it ends here too.
      if (!best_hull) continue;

      std::vector<kernel::P> chosen;
      auto near_chosen = [&](kernel::P v, double d) {
        for (const kernel::P& c : chosen) {
          if (std::hypot(v.x - c.x, v.y - c.y) <= d) return true;
        }
        return false;
      };
      // The order is a priority: with a limit of 2 only the hull and box winners are set, and a
      // winner within 0.001 of a chosen offset is skipped as the same pairing.
      for (const auto* slot : {&best_hull, &best_box, &narrowest, &lowest}) {
        if (chosen.size() >= limit) break;
        if (!*slot || near_chosen((*slot)->second, 0.001)) continue;
        chosen.push_back((*slot)->second);
      }
      if (thorough && chosen.size() < limit) {
        base::stable_merge_sort(records, pair_offset_order);
        const double diagonal = std::hypot(b1.max_x - b1.min_x, b1.max_y - b1.min_y);
        // A box of 30 by 40 has a diagonal of 50, so a further offset must lie more than 5 from
        // each chosen one; otherwise the fill would spend its places on neighbours of the best.
        const double apart = 0.1 * std::max(1.0, diagonal);
        for (const PairOffset& r : records) {
          if (chosen.size() >= limit) break;
          const kernel::P v{r.x, r.y};
          if (!near_chosen(v, apart)) chosen.push_back(v);
        }
      }
      for (const kernel::P& v : chosen) {
        if (stop()) return;
        for (const bool dir : row_directions) {
          if (auto l = lattice_layout(problem, part, {MotifCopy{o1, {0, 0}}, MotifCopy{o2, v}}, dir, thorough)) {
            out.push_back(std::move(*l));
          }
        }
      }
    }
  }
}

}  // namespace torvane::nest
