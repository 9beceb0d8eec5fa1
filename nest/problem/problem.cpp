/*
 * Turns footprints and angle lists into parts with distinct orientations, joins the parts into a
 * problem, and answers no-fit polygon lookups from cells that fill on first use. An orientation's
 * flat number is its part's base plus its index, and addresses the pair table. A lookup tries that
 * table first, then the slot map keyed by both parts and their relative angle, and computes only
 * when the slot's cell is still empty. Orientations must be complete before the problem is built,
 * since bases and cell storage are sized from their counts.
 */
#include "nest/problem/problem.hpp"

namespace torvane::nest {

Axis cross_axis(Gather gather, const kernel::Rect& sheet_box) {
  if (gather == Gather::bottom) return Axis::x;
  if (gather == Gather::left) return Axis::y;
  const double w = sheet_box.max.x - sheet_box.min.x;
  const double h = sheet_box.max.y - sheet_box.min.y;
  return h >= w ? Axis::x : Axis::y;
}

}  // namespace torvane::nest

#include <algorithm>
#include <cmath>

#include "base/numbers.hpp"
#include "geometry/place.hpp"
#include "nest/problem/orders.hpp"
#include "nest/problem/problem_cells.hpp"

namespace torvane::nest {

namespace {

// Rounded, sorted points compare equal whatever vertex the turned ring starts from: a square
// centred on the origin has the same key at 0 and 90 degrees.
std::vector<VertexKey> shape_key(std::span<const kernel::P> turned) {
  std::vector<VertexKey> keys;
  keys.reserve(turned.size());
  for (const kernel::P& p : turned)
    keys.push_back({base::saturating_cast<std::int64_t>(std::round(p.x * 100000.0)),
                    base::saturating_cast<std::int64_t>(std::round(p.y * 100000.0))});
  sort_stable(keys, vertex_key_order);
  return keys;
}

bool is_right_angle(double deg) {
  // fmod keeps the sign of deg, so -90.0005 leaves -0.0005, which is raised to 89.9995 and passes
  // the upper test.
  double r = std::fmod(deg, 90.0);
  if (r < 0) r += 90.0;
  return r <= 0.001 || r >= 89.999;
}

}  // namespace

NestPart prepare_nest_part(std::span<const kernel::P> footprint, std::span<const double> angles, double part_area) {
  return prepare_nest_part(footprint, convex_decompose(footprint), angles, part_area);
}

NestPart prepare_nest_part(std::span<const kernel::P> footprint, std::vector<std::vector<kernel::P>> pieces,
                           std::span<const double> angles, double part_area) {
  NestPart part;
  part.footprint.assign(footprint.begin(), footprint.end());
  part.pieces = std::move(pieces);
  std::vector<std::vector<VertexKey>> accepted;
  for (double angle : angles) {
    const auto cs = geometry::rotation_cos_sin(angle);
    std::vector<kernel::P> turned;
    turned.reserve(footprint.size());
    for (const kernel::P& p : footprint) turned.push_back({cs.cos * p.x - cs.sin * p.y, cs.sin * p.x + cs.cos * p.y});
    std::vector<VertexKey> key = shape_key(turned);
    // The earliest of several equivalent angles is kept, so the order of the angles decides which
    // one the orientation carries.
    if (std::find(accepted.begin(), accepted.end(), key) != accepted.end()) continue;
    accepted.push_back(std::move(key));
    // Taken before the push below, so the size is the index this orientation is about to get.
    if (is_right_angle(angle)) part.right_angle.push_back(static_cast<std::uint32_t>(part.orientations.size()));
    PartOrientation o;
    o.angle_deg = angle;
    // An empty footprint keeps a zero box, and as its key is the same at every angle it gets one
    // orientation at most.
    if (!turned.empty()) {
      o.min_x = o.max_x = turned[0].x;
      o.min_y = o.max_y = turned[0].y;
      for (const kernel::P& p : turned) {
        o.min_x = std::min(o.min_x, p.x);
        o.max_x = std::max(o.max_x, p.x);
        o.min_y = std::min(o.min_y, p.y);
        o.max_y = std::max(o.max_y, p.y);
      }
    }
    part.orientations.push_back(o);
  }
  part.footprint_area = kernel::ring_signed_area(footprint);
  part.part_area = part_area;
  return part;
}

NestProblem new_nest_problem(const kernel::Rect& sheet_box, Gather gather, std::uint32_t sheet_limit,
                             std::vector<NestPart> parts, std::vector<std::uint64_t> instance_part,
                             std::vector<FixedObstacle> obstacles) {
  NestProblem p;
  p.sheet_box = sheet_box;
  p.gather = gather;
  p.sheet_limit = std::max<std::uint32_t>(sheet_limit, 1);
  p.parts = std::move(parts);
  p.instance_part = std::move(instance_part);
  p.obstacles = std::move(obstacles);
  std::uint64_t n = 0;
  // Running sum: parts with 3, 2 and 4 orientations get bases 0, 3 and 5, and a count of 9.
  for (const NestPart& part : p.parts) {
    p.base.push_back(n);
    n += part.orientations.size();
  }
  p.orientation_count = n;
  p.cells = std::make_shared<ProblemCells>(n);
  return p;
}

std::size_t SlotKeyHash::operator()(const SlotKey& k) const noexcept {
  std::uint64_t h = k.a * 0x9E3779B97F4A7C15ull;
  h ^= (k.b + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull;
  h ^= static_cast<std::uint64_t>(k.w) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

SlotKey slot_key(const NestProblem& problem, std::uint64_t a, std::uint64_t i, std::uint64_t b, std::uint64_t j) {
  const double ta = problem.parts.at(a).orientations.at(i).angle_deg;
  const double tb = problem.parts.at(b).orientations.at(j).angle_deg;
  double r = std::fmod(tb - ta, 360.0);
  if (r < 0) r += 360.0;
  // Fixed at 350 and moving at 10 gives -340, wrapped to 20 and stored as 20000000. The modulo
  // catches rounding up to a full turn: 359.9999999 becomes 360000000, then 0.
  const std::int64_t w = base::saturating_cast<std::int64_t>(std::round(r * 1000000.0)) % 360000000;
  return {a, b, w};
}

NfpLookup nfp_table_lookup(const NestProblem& problem, std::uint64_t a, std::uint64_t i, std::uint64_t b,
                           std::uint64_t j) {
  ProblemCells& cells = *problem.cells;
  std::atomic<const OnceCell<NoFitPolygon>*>* pair = nullptr;
  if (cells.pair_side > 0 && a < problem.parts.size() && b < problem.parts.size() && a < problem.base.size() &&
      b < problem.base.size() && i < problem.parts[a].orientations.size() &&
      j < problem.parts[b].orientations.size()) {
    const std::uint64_t fa = problem.base[a] + i, fb = problem.base[b] + j;
    if (fa < cells.pair_side && fb < cells.pair_side) {
      pair = &cells.filled_pairs[fa * cells.pair_side + fb];
      // Acquire pairs with the release store below, so a pointer seen here leads to a finished
      // value.
      if (const OnceCell<NoFitPolygon>* filled = pair->load(std::memory_order_acquire))
        return {filled->value, problem.parts[a].orientations[i].angle_deg};
    }
  }
  // Pairs at 0/90 and 90/180 degrees share one slot. The key's checked access also throws on a bad
  // index before the unchecked indexing further down.
  const SlotKey key = slot_key(problem, a, i, b, j);
  OnceCell<NoFitPolygon>* cell = nullptr;
  {
    std::shared_lock read(cells.slot_mutex);
    if (auto it = cells.slots.find(key); it != cells.slots.end()) cell = it->second.get();
  }
  if (!cell) {
    std::unique_lock write(cells.slot_mutex);
    // Another thread may have added the slot between the two locks, so an existing cell is kept.
    // The map holds cells by pointer, so a rehash does not move them once the lock is released.
    auto& slot = cells.slots[key];
    if (!slot) slot = std::make_unique<OnceCell<NoFitPolygon>>();
    cell = slot.get();
  }
  const PartOrientation& oa = problem.parts[a].orientations[i];
  const PartOrientation& ob = problem.parts[b].orientations[j];
  // Runs outside the map lock, so a slow computation holds up only callers that need this same
  // cell.
  fill_once(*cell, [&] {
    auto value = std::make_shared<const NoFitPolygon>(
        no_fit_polygon(problem.parts[a].pieces, oa.angle_deg, problem.parts[b].pieces, ob.angle_deg));
    cells.nfp_computed.fetch_add(1, std::memory_order_relaxed);
    return value;
  });
  // Published only after the fill, because the fast path reads the value without checking whether
  // it is filled.
  if (pair) pair->store(cell, std::memory_order_release);
  return {cell->value, oa.angle_deg};
}

std::uint64_t nfp_cells_computed(const NestProblem& problem) {
  return problem.cells ? problem.cells->nfp_computed.load() : 0;
}

}  // namespace torvane::nest
