#include "nest/place/place.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/place.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/problem/problem_cells.hpp"
#include "nest/problem/ring_point.hpp"
#include "nest/problem/plane_math.hpp"

namespace torvane::nest {

namespace {

using kernel::P;
using kernel::Rect;

constexpr double nudge = 0.0001;

// Without branches: whether two boxes meet follows the layout, not a pattern
// a branch could learn, and the branches missed about a quarter of the time.
bool meets(const Rect& a, const Rect& b) {
  return (a.min.x <= b.max.x) & (b.min.x <= a.max.x) & (a.min.y <= b.max.y) & (b.min.y <= a.max.y);
}

Rect widen(const Rect& a, const Rect& b) {
  // A NaN new bound leaves the old one.
  return {{b.min.x < a.min.x ? b.min.x : a.min.x, b.min.y < a.min.y ? b.min.y : a.min.y},
          {b.max.x > a.max.x ? b.max.x : a.max.x, b.max.y > a.max.y ? b.max.y : a.max.y}};
}

std::optional<Rect> ring_box(std::span<const P> ring) {
  if (ring.empty()) return std::nullopt;
  Rect r{ring[0], ring[0]};
  for (const P& p : ring) r = widen(r, {p, p});
  return r;
}

Rect orientation_box(const PartOrientation& o, double x, double y) {
  return {{x + o.min_x, y + o.min_y}, {x + o.max_x, y + o.max_y}};
}

bool strictly_in_polygon(const kernel::Polygon& poly, P q) {
  if (poly.outer.empty() || point_position_in_ring(q.x, q.y, poly.outer) != ring_inside) return false;
  for (const auto& h : poly.holes)
    if (point_position_in_ring(q.x, q.y, h) != ring_outside) return false;
  return true;
}

std::shared_ptr<const FreeRegion> region_value(const NestProblem& problem, std::uint32_t sheet, std::uint64_t part,
                                               std::uint64_t orientation, bool with_obstacles) {
  const PartOrientation& o = problem.parts.at(part).orientations.at(orientation);
  const auto fit = inner_fit_rect(problem, part, orientation);
  std::vector<kernel::Polygon> rect = fit ? rect_polygon(*fit) : std::vector<kernel::Polygon>{};
  if (with_obstacles && !rect.empty()) {
    const auto turned = turned_piece_rings(problem.parts[part].pieces, o);
    const auto obstacles = obstacle_nfp_polygons(problem.obstacles, sheet, turned);
    if (!obstacles.empty()) rect = kernel::overlay_difference(rect, obstacles);
  }
  return std::make_shared<const FreeRegion>(box_polygons(std::move(rect)));
}

// Gather geometry of a problem: which axis is the cross axis and from which
// side each axis is measured.
struct GatherFrame {
  Rect sheet;
  bool cross_is_x = true;
  bool x_from_right = false;
  bool y_from_top = false;

  explicit GatherFrame(const NestProblem& p) : sheet(p.sheet_box) {
    cross_is_x = cross_axis(p.gather, p.sheet_box) == Axis::x;
    x_from_right = p.gather == Gather::bottom_right || p.gather == Gather::top_right;
    y_from_top = p.gather == Gather::top_left || p.gather == Gather::top_right;
  }
  double near_x(const Rect& b) const { return x_from_right ? sheet.max.x - b.max.x : b.min.x - sheet.min.x; }
  double near_y(const Rect& b) const { return y_from_top ? sheet.max.y - b.max.y : b.min.y - sheet.min.y; }
  double reach_x(const Rect& b) const { return x_from_right ? sheet.max.x - b.min.x : b.max.x - sheet.min.x; }
  double reach_y(const Rect& b) const { return y_from_top ? sheet.max.y - b.min.y : b.max.y - sheet.min.y; }
  double cross_extent() const { return cross_is_x ? sheet.max.x - sheet.min.x : sheet.max.y - sheet.min.y; }
  // The reference coordinate at which the box's reach along the axis is d.
  double line_x(const PartOrientation& o, double d) const {
    return x_from_right ? sheet.max.x - d - o.min_x : sheet.min.x + d - o.max_x;
  }
  double line_y(const PartOrientation& o, double d) const {
    return y_from_top ? sheet.max.y - d - o.min_y : sheet.min.y + d - o.max_y;
  }
};

// A polygon cut in two along x or y = c keeps its vertices on the cut
// exactly at c: the overlay gives a crossing with an axis-parallel edge that
// edge's own coordinate, and c lies on its grid.
constexpr std::size_t max_piece_vertices = 400;
constexpr int max_cut_depth = 16;
constexpr double min_cut_side = 1.0;

std::size_t vertex_count(const FreeRegion& r) {
  std::size_t n = 0;
  for (const BoxedPolygon& bp : r.polygons) {
    n += bp.polygon.outer.size();
    for (const Ring& h : bp.polygon.holes) n += h.size();
  }
  return n;
}

// The pieces of an updated region with their cells, in order; a piece with
// more than max_piece_vertices vertices is cut in two along the middle of
// its box's longer side, and so on.
class RegionBuilder {
 public:
  void add(BoxedPolygon bp, const RegionCell& cell) {
    polygons_.push_back(std::move(bp));
    cells_.push_back(cell);
  }
  void add_cut(std::vector<kernel::Polygon> polygons, const RegionCell& cell) {
    settle(box_polygons(std::move(polygons)), cell, 0);
  }
  FreeRegion finish(bool keep_cells) {
    FreeRegion out;
    for (BoxedPolygon& bp : polygons_) {
      out.box = out.nonempty ? widen(out.box, bp.box) : bp.box;
      out.nonempty = true;
      out.polygons.push_back(std::move(bp));
    }
    if (keep_cells || split_) out.cells = std::move(cells_);
    return out;
  }

 private:
  void settle(FreeRegion piece, const RegionCell& cell, int depth) {
    const Rect& b = piece.box;
    const double w = b.max.x - b.min.x, h = b.max.y - b.min.y;
    if (!piece.nonempty || vertex_count(piece) <= max_piece_vertices || depth >= max_cut_depth ||
        !(std::max(w, h) > min_cut_side)) {
      for (BoxedPolygon& bp : piece.polygons) add(std::move(bp), cell);
      return;
    }
    split_ = true;
    const bool vertical = w >= h;
    const double mid = vertical ? (b.min.x + b.max.x) / 2 : (b.min.y + b.max.y) / 2;
    const double c = std::round(mid * kernel::overlay_scale) / kernel::overlay_scale;
    std::vector<kernel::Polygon> polys;
    polys.reserve(piece.polygons.size());
    for (BoxedPolygon& bp : piece.polygons) polys.push_back(std::move(bp.polygon));
    const Rect around{{b.min.x - 1, b.min.y - 1}, {b.max.x + 1, b.max.y + 1}};
    Rect low_side = around, high_side = around, low_cell = cell.rect, high_cell = cell.rect;
    std::uint8_t low_cut = region_cut_right, high_cut = region_cut_left;
    if (vertical) {
      low_side.max.x = high_side.min.x = low_cell.max.x = high_cell.min.x = c;
    } else {
      low_side.max.y = high_side.min.y = low_cell.max.y = high_cell.min.y = c;
      low_cut = region_cut_top;
      high_cut = region_cut_bottom;
    }
    settle(box_polygons(kernel::overlay_difference(polys, rect_polygon(high_side))),
           {low_cell, static_cast<std::uint8_t>(cell.cuts | low_cut)}, depth + 1);
    settle(box_polygons(kernel::overlay_difference(polys, rect_polygon(low_side))),
           {high_cell, static_cast<std::uint8_t>(cell.cuts | high_cut)}, depth + 1);
  }

  std::vector<BoxedPolygon> polygons_;
  std::vector<RegionCell> cells_;
  bool split_ = false;
};

// The subject less the clip polygons. Many heavily overlapping no-fit
// polygons (a region read for the first time on a sheet that already holds
// many parts) go through the overlay a batch at a time, each against what
// is left: the overlay then never meets the crossings deep inside the area
// the earlier batches took away, which dominate one overlay of them all.
constexpr std::size_t clip_batch = 8;
std::vector<kernel::Polygon> subtract_in_batches(std::span<const kernel::Polygon* const> subject,
                                                 std::span<const kernel::Polygon* const> clips,
                                                 kernel::NearDifference& difference) {
  auto less = [&](std::size_t k, std::size_t m) {
    for (std::size_t i = k; i < k + m; ++i) difference.add_clip(*clips[i]);
    return difference.result();
  };
  if (clips.size() > 2 * clip_batch && subject.empty()) return {};
  for (const kernel::Polygon* p : subject) difference.add_subject(*p);
  if (clips.size() <= 2 * clip_batch) return less(0, clips.size());
  std::vector<kernel::Polygon> left = less(0, clip_batch);
  for (std::size_t k = clip_batch; k < clips.size() && !left.empty(); k += clip_batch) {
    for (const kernel::Polygon& p : left) difference.add_subject(p);
    left = less(k, std::min(clip_batch, clips.size() - k));
  }
  return left;
}

// The no-fit polygons of the placements from `from` on against the moving
// orientation, turned and moved onto the sheet, each kept only when
// `reaches` holds for its box (and, before any polygon is made, for the box
// its placement's polygons surely lie in).
template <class Reaches>
void gather_clips(const PlacerCache& cache, const NestProblem& problem, std::uint64_t part, std::uint64_t orientation,
                  std::uint64_t from, const Reaches& reaches, std::vector<BoxedPolygon>& clip,
                  std::optional<Rect>& clip_box) {
  const PartOrientation& moving = problem.parts.at(part).orientations.at(orientation);
  for (std::uint64_t e = from; e < cache.placed.size(); ++e) {
    const PlacedPart& r = cache.placed[e];
    // The no-fit polygon lies within the placed box grown by the moving
    // orientation's extents: a pair that cannot reach the region needs no
    // polygon at all.
    const PartOrientation& fixed = problem.parts.at(r.part).orientations.at(r.orientation);
    const Rect reach{{r.x + fixed.min_x - moving.max_x, r.y + fixed.min_y - moving.max_y},
                     {r.x + fixed.max_x - moving.min_x, r.y + fixed.max_y - moving.min_y}};
    if (!reaches(reach)) continue;
    const NfpLookup look = nfp_table_lookup(problem, r.part, r.orientation, part, orientation);
    if (!look.nfp->nonempty) continue;
    const auto cs = geometry::rotation_cos_sin(look.fixed_angle_deg);
    auto place = [&](P p) { return P{p.x * cs.cos - p.y * cs.sin + r.x, p.x * cs.sin + p.y * cs.cos + r.y}; };
    const Rect& nb = look.nfp->box;
    const P corners[4] = {place(nb.min), place({nb.max.x, nb.min.y}), place(nb.max), place({nb.min.x, nb.max.y})};
    const Rect turned_box = *ring_box(corners);
    if (!reaches(turned_box)) continue;
    for (const kernel::Polygon& poly : look.nfp->polygons) {
      kernel::Polygon moved;
      auto move_ring = [&](const Ring& ring) {
        Ring out;
        out.reserve(ring.size() + 1);
        for (const P& p : ring) out.push_back(place(p));
        if (!out.empty() && !(out.front() == out.back())) out.push_back(out.front());
        return out;
      };
      moved.outer = move_ring(poly.outer);
      const auto box = ring_box(moved.outer);
      if (!box || !reaches(*box)) continue;
      for (const Ring& h : poly.holes) moved.holes.push_back(move_ring(h));
      clip_box = clip_box ? widen(*clip_box, *box) : *box;
      clip.push_back({std::move(moved), *box});
    }
  }
}

// A clip ring goes to the overlay in stretches of this many edges: a stretch
// whose box stays clear of the subject goes as one edge from its first to its
// last point, which keeps the ring's winding about every point of the
// subject (both lie in the stretch's box, beside the subject), while the
// edges that reach the subject are those of the ring.
constexpr std::size_t stretch_edges = 8;
// Around the subject's box, far above the overlay's grid.
constexpr double stretch_margin = 0.5;

// A closed clip ring turned into the sense the overlay would give it
// (outer rings counter-clockwise, holes clockwise), with its stretches'
// boxes.
struct SensedRing {
  Ring ring;
  Rect box;
  std::vector<Rect> stretches;
};

// `box` is the ring's box when the caller has it already.
SensedRing sensed_ring(Ring&& ring, bool ccw, const std::optional<Rect>& box = std::nullopt) {
  SensedRing out{std::move(ring), {}, {}};
  if (out.ring.size() < 4) return out;  // nothing to shorten
  Ring& r = out.ring;
  const std::size_t n = r.size() - 1;
  out.box = box ? *box : *ring_box(r);
  // The sign of the area, unless the grid's rounding could change it: then
  // the grid's own.
  const double area = kernel::ring_signed_area(r);
  const double span = (out.box.max.x - out.box.min.x) + (out.box.max.y - out.box.min.y);
  const bool is_ccw = std::abs(area) > 1e-4 * static_cast<double>(n) * span ? area > 0 : kernel::ring_ccw_on_grid(r);
  if (is_ccw != ccw) {
    std::reverse(r.begin(), r.end() - 1);
    r.back() = r.front();
  }
  out.stretches.reserve((n + stretch_edges - 1) / stretch_edges);
  for (std::size_t k = 0; k < n; k += stretch_edges) {
    // ring_box of points k .. e, made here in the same order.
    const std::size_t e = std::min(k + stretch_edges, n);
    Rect b{r[k], r[k]};
    for (std::size_t i = k; i <= e; ++i) b = widen(b, {r[i], r[i]});
    out.stretches.push_back(b);
  }
  return out;
}

// The ring with every stretch whose box misses `near` made one edge: the
// sensed ring itself when every stretch meets it, else made in `out`.
std::span<const P> shortened_ring(const SensedRing& s, const Rect& near, Ring& out) {
  if (s.stretches.empty() ||
      std::all_of(s.stretches.begin(), s.stretches.end(), [&](const Rect& r) { return meets(r, near); }))
    return s.ring;
  const std::size_t n = s.ring.size() - 1;
  out.clear();
  for (std::size_t k = 0, q = 0; k < n; k += stretch_edges, ++q) {
    if (meets(s.stretches[q], near))
      out.insert(out.end(), s.ring.begin() + static_cast<std::ptrdiff_t>(k),
                 s.ring.begin() + static_cast<std::ptrdiff_t>(std::min(k + stretch_edges, n)));
    else
      out.push_back(s.ring[k]);
  }
  out.push_back(out.front());
  return out;
}

struct SensedClip {
  Rect box;
  SensedRing outer;
  std::vector<SensedRing> holes;
};

SensedClip sensed_clip(BoxedPolygon&& c) {
  // The polygon's box is that of its outer ring.
  SensedClip out{c.box, sensed_ring(std::move(c.polygon.outer), true, c.box), {}};
  out.holes.reserve(c.polygon.holes.size());
  for (Ring& h : c.polygon.holes) out.holes.push_back(sensed_ring(std::move(h), false));
  return out;
}

// Whether the closed segment a-b meets the closed box r: the segment clipped
// to the box along its parameter. A NaN meets every box.
bool segment_meets_box(P a, P b, const Rect& r) {
  double t0 = 0.0, t1 = 1.0;
  // Keeps the part of the segment where p * t <= q.
  auto keep = [&](double p, double q) {
    if (p == 0.0) return !(q < 0.0);
    const double t = q / p;
    if (p < 0.0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
    return true;
  };
  const double dx = b.x - a.x, dy = b.y - a.y;
  return keep(-dx, a.x - r.min.x) && keep(dx, r.max.x - a.x) && keep(-dy, a.y - r.min.y) &&
         keep(dy, r.max.y - a.y);
}

// No edge of the closed ring's points from..to meets the box.
bool edges_clear_of(std::span<const P> r, std::size_t from, std::size_t to, const Rect& box) {
  for (std::size_t i = from; i < to; ++i)
    if (segment_meets_box(r[i], r[i + 1], box)) return false;
  return true;
}

// No edge of the closed ring meets the box: a sensed ring's stretch boxes
// pass over most edges.
bool ring_clear_of(const Ring& r, const Rect& box) { return r.size() < 2 || edges_clear_of(r, 0, r.size() - 1, box); }
bool ring_clear_of(const SensedRing& s, const Rect& box) {
  const Ring& r = s.ring;
  if (s.stretches.empty()) return ring_clear_of(r, box);
  const std::size_t n = r.size() - 1;
  for (std::size_t k = 0, q = 0; k < n; k += stretch_edges, ++q)
    if (meets(s.stretches[q], box) && !edges_clear_of(r, k, std::min(k + stretch_edges, n), box)) return false;
  return true;
}

const Ring& ring_points(const Ring& r) { return r; }
const Ring& ring_points(const SensedRing& s) { return s.ring; }
// A hole whose box misses the box neither crosses it nor holds it.
bool misses(const Ring&, const Rect&) { return false; }
bool misses(const SensedRing& h, const Rect& box) { return !h.stretches.empty() && !meets(h.box, box); }

// Far above the overlay's grid: a box this far inside a clip polygon stays
// inside it once both are on the grid.
constexpr double inside_margin = 0.001;

// The box lies inside the clip polygon (its box, outer ring and holes, plain
// or sensed), clear of its rings by inside_margin: the box less this clip,
// and so less every clip, is empty.
template <class RingT>
bool deep_inside(const Rect& clip_box, const RingT& outer, std::span<const RingT> holes, const Rect& box) {
  const Rect g{{box.min.x - inside_margin, box.min.y - inside_margin},
               {box.max.x + inside_margin, box.max.y + inside_margin}};
  if (!(clip_box.min.x < g.min.x && clip_box.min.y < g.min.y && clip_box.max.x > g.max.x &&
        clip_box.max.y > g.max.y))
    return false;
  if (!ring_clear_of(outer, g) || point_position_in_ring(g.min.x, g.min.y, ring_points(outer)) != ring_inside)
    return false;
  for (const RingT& h : holes) {
    if (misses(h, g)) continue;
    if (!ring_clear_of(h, g) || point_position_in_ring(g.min.x, g.min.y, ring_points(h)) != ring_outside) return false;
  }
  return true;
}

bool deep_inside(const SensedClip& c, const Rect& box) {
  return deep_inside<SensedRing>(c.box, c.outer, c.holes, box);
}
bool deep_inside(const BoxedPolygon& c, const Rect& box) {
  return deep_inside<Ring>(c.box, c.polygon.outer, c.polygon.holes, box);
}

// The clip polygon added to the overlay of a subject within `box` as that
// needs it; a hole that stays clear of the box adds no winding there and is
// left out. `buffer` holds the shortened rings on their way.
void add_shortened_clip(kernel::NearDifference& difference, const SensedClip& c, const Rect& box, Ring& buffer) {
  const Rect near{{box.min.x - stretch_margin, box.min.y - stretch_margin},
                  {box.max.x + stretch_margin, box.max.y + stretch_margin}};
  if (!difference.add_clip_outer(shortened_ring(c.outer, near, buffer))) return;
  for (const SensedRing& h : c.holes)
    if (h.stretches.empty() || meets(h.box, near)) difference.add_clip_hole(shortened_ring(h, near, buffer));
}

// Below this many placements a fresh region is cheap enough as it is.
constexpr std::size_t crowded_sheet = 12;

// The free region of an orientation read for the first time on a crowded
// sheet without obstacles: the inner-fit rectangle less every placed no-fit
// polygon, with the grid cells in which the moving part surely has no room
// (clearance field) left out of the subject beforehand and the no-fit
// polygons that reach only those cells left out of the clip. Every point a
// left-out cell holds lies deep inside some no-fit polygon, so the region is
// the same set and its boundary consists of the same no-fit polygon edges.
// None when the field covers nothing, and the plain difference is made.
std::optional<std::shared_ptr<const FreeRegion>> fresh_region_on_crowded_sheet(PlacerCache& cache,
                                                                              const NestProblem& problem,
                                                                              std::uint64_t part,
                                                                              std::uint64_t orientation,
                                                                              const FreeRegion& initial) {
  const std::vector<InteriorDisc>& discs = part_discs(problem, part).moving;
  const auto fit = inner_fit_rect(problem, part, orientation);
  const Rect& sheet = problem.sheet_box;
  if (discs.empty() || !fit || !(fit->max.x > fit->min.x) || !(fit->max.y > fit->min.y) ||
      !std::isfinite(sheet.max.x - sheet.min.x) || !std::isfinite(sheet.max.y - sheet.min.y))
    return std::nullopt;
  update_clearance(cache.clearance, problem, cache.placed);
  const ClearanceField& field = *cache.clearance;
  const auto cs = geometry::rotation_cos_sin(problem.parts.at(part).orientations.at(orientation).angle_deg);
  std::vector<InteriorDisc> turned;
  for (const InteriorDisc& d : discs)
    turned.push_back({{d.c.x * cs.cos - d.c.y * cs.sin, d.c.x * cs.sin + d.c.y * cs.cos}, d.r});
  // Cell (i, j) of the field, moved back by the first disc's centre, holds
  // the reference points whose first disc centre lies in the field cell.
  const double s = field.step;
  const P at{field.origin.x - turned[0].c.x, field.origin.y - turned[0].c.y};
  const int i0 = std::max(0, grid_cell(fit->min.x, at.x, s, field.nx));
  const int i1 = std::min(field.nx - 1, grid_cell(fit->max.x, at.x, s, field.nx));
  const int j0 = std::max(0, grid_cell(fit->min.y, at.y, s, field.ny));
  const int j1 = std::min(field.ny - 1, grid_cell(fit->max.y, at.y, s, field.ny));
  if (i0 > i1 || j0 > j1) return std::nullopt;
  // One buffer per thread for the flags: only the window is written and read.
  thread_local std::vector<std::uint8_t> covered;
  covered_positions(field, turned, i0, j0, i1, j1, covered);
  const std::size_t nx = static_cast<std::size_t>(field.nx);
  // The boxes of the groups of open cells that touch (sides or corners),
  // merged while two boxes overlap. Outside each box's cells lies no open
  // cell next to an open one inside, so the boxes' sides run through
  // covered cells only, or along the inner-fit rectangle. The groups are
  // found over the runs of open cells along each row.
  struct CellBox {
    int a0, b0, a1, b1;
  };
  struct Run {
    int a, b, j;
  };
  std::vector<Run> runs;
  std::vector<std::size_t> row_start;
  std::size_t open = 0;
  // The first cell of the row from i to last whose flag is clear (`open`) or
  // set, or last + 1: sixteen flags at a time while they last.
  auto first_cell = [](const std::uint8_t* row, int i, int last, bool open) {
#if defined(__SSE2__)
    for (; i + 16 <= last + 1; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      unsigned clear = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
      if (!open) clear = ~clear & 0xFFFFu;
      if (clear != 0) return i + std::countr_zero(clear);
    }
#endif
    while (i <= last && (row[i] == 0) != open) ++i;
    return i;
  };
  for (int j = j0; j <= j1; ++j) {
    row_start.push_back(runs.size());
    const std::uint8_t* row = covered.data() + static_cast<std::size_t>(j) * nx;
    for (int i = first_cell(row, i0, i1, true); i <= i1; i = first_cell(row, i, i1, true)) {
      const int e = first_cell(row, i, i1, false) - 1;
      runs.push_back({i, e, j});
      open += static_cast<std::size_t>(e - i + 1);
      i = e + 1;
    }
  }
  const std::size_t shut = static_cast<std::size_t>(i1 - i0 + 1) * static_cast<std::size_t>(j1 - j0 + 1) - open;
  row_start.push_back(runs.size());
  if (shut == 0) return std::nullopt;
  if (runs.empty()) return std::make_shared<const FreeRegion>();
  std::vector<std::size_t> parent(runs.size());
  for (std::size_t k = 0; k < parent.size(); ++k) parent[k] = k;
  auto root = [&](std::size_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  for (std::size_t r = 1; r + 1 < row_start.size(); ++r) {
    std::size_t lo = row_start[r - 1];
    for (std::size_t k = row_start[r]; k < row_start[r + 1]; ++k) {
      while (lo < row_start[r] && runs[lo].b + 1 < runs[k].a) ++lo;
      for (std::size_t q = lo; q < row_start[r] && runs[q].a <= runs[k].b + 1; ++q) parent[root(q)] = root(k);
    }
  }
  std::vector<CellBox> boxes;
  {
    std::vector<std::size_t> slot(runs.size(), runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const std::size_t g = root(k);
      const Run& u = runs[k];
      if (slot[g] == runs.size()) {
        slot[g] = boxes.size();
        boxes.push_back({u.a, u.j, u.b, u.j});
      } else {
        CellBox& c = boxes[slot[g]];
        c = {std::min(c.a0, u.a), std::min(c.b0, u.j), std::max(c.a1, u.b), std::max(c.b1, u.j)};
      }
    }
  }
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t x = 0; x < boxes.size(); ++x)
      for (std::size_t y = boxes.size(); y-- > x + 1;) {
        CellBox& p = boxes[x];
        const CellBox q = boxes[y];
        if (p.a0 <= q.a1 && q.a0 <= p.a1 && p.b0 <= q.b1 && q.b0 <= p.b1) {
          p = {std::min(p.a0, q.a0), std::min(p.b0, q.b0), std::max(p.a1, q.a1), std::max(p.b1, q.b1)};
          boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(y));
          merged = true;
        }
      }
  }
  std::vector<Rect> subject_boxes;
  for (const CellBox& c : boxes) {
    const Rect r{{std::max(fit->min.x, at.x + c.a0 * s), std::max(fit->min.y, at.y + c.b0 * s)},
                 {std::min(fit->max.x, at.x + (c.a1 + 1) * s), std::min(fit->max.y, at.y + (c.b1 + 1) * s)}};
    if (r.max.x > r.min.x && r.max.y > r.min.y) subject_boxes.push_back(r);
  }
  if (subject_boxes.empty()) return std::make_shared<const FreeRegion>();
  std::vector<BoxedPolygon> clip;
  std::optional<Rect> clip_box;
  gather_clips(cache, problem, part, orientation, 0,
               [&](const Rect& b) {
                 return std::any_of(subject_boxes.begin(), subject_boxes.end(),
                                    [&](const Rect& r) { return meets(b, r); });
               },
               clip, clip_box);
  // Each box goes through one overlay alone, with the no-fit polygons that
  // reach it: a region piece lies in one box, and its edges come from those.
  // Few polygons reach a box, so they need no batches, and the pieces are
  // those of one difference of the whole rectangle.
  std::vector<SensedClip> sensed;
  sensed.reserve(clip.size());
  for (BoxedPolygon& c : clip) sensed.push_back(sensed_clip(std::move(c)));
  RegionBuilder next;
  std::vector<kernel::Polygon> pieces;
  kernel::NearDifference difference(true);
  Ring buffer;
  kernel::Polygon subject;
  for (const Rect& box : subject_boxes) {
    // Most boxes of a crowded sheet lie inside one no-fit polygon and keep
    // nothing: the overlay, which would answer the same, is not asked.
    if (std::any_of(sensed.begin(), sensed.end(),
                    [&](const SensedClip& c) { return meets(c.box, box) && deep_inside(c, box); }))
      continue;
    // rect_polygon's ring, in place.
    subject.outer.assign({box.min, {box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}, box.min});
    difference.add_subject(subject);
    for (const SensedClip& c : sensed)
      if (meets(c.box, box)) add_shortened_clip(difference, c, box, buffer);
    for (kernel::Polygon& poly : difference.result()) pieces.push_back(std::move(poly));
  }
  next.add_cut(std::move(pieces), RegionCell{initial.box, 0});
  return std::make_shared<const FreeRegion>(next.finish(false));
}

// The point lies on a cut side of the cell.
bool on_cut(const RegionCell* cell, P v) {
  if (!cell || cell->cuts == 0) return false;
  const Rect& r = cell->rect;
  return ((cell->cuts & region_cut_left) && v.x == r.min.x) || ((cell->cuts & region_cut_right) && v.x == r.max.x) ||
         ((cell->cuts & region_cut_bottom) && v.y == r.min.y) || ((cell->cuts & region_cut_top) && v.y == r.max.y);
}

// The edge a -> b runs along one cut side of the cell.
bool along_cut(const RegionCell* cell, P a, P b) {
  if (!cell || cell->cuts == 0) return false;
  const Rect& r = cell->rect;
  return ((cell->cuts & region_cut_left) && a.x == r.min.x && b.x == r.min.x) ||
         ((cell->cuts & region_cut_right) && a.x == r.max.x && b.x == r.max.x) ||
         ((cell->cuts & region_cut_bottom) && a.y == r.min.y && b.y == r.min.y) ||
         ((cell->cuts & region_cut_top) && a.y == r.max.y && b.y == r.max.y);
}

using Score = CandidateScore;

struct Reaches {
  double cross, main, near_main, near_cross;
};

struct Candidate {
  Score score;
  P at;
  std::uint64_t orientation;
  P direction;
};

// -1, 0 or 1: a's value is better, equal within tol, worse. A NaN
// difference is "worse", so a NaN never wins.
int tolerant_compare(double a, double b, double tol) {
  if (std::abs(a - b) > tol) return a < b ? -1 : 1;
  if (std::isnan(a - b)) return 1;
  return 0;
}

int gravity_order(double a, double b) {
  if (a < b - 1e-9) return -1;
  if (std::abs(a - b) > 1e-9 || std::isnan(a - b)) return 1;
  return 0;
}

// Rules 1 and 2 of the candidate order.
int score_order(const CandidateScore& a, const CandidateScore& b, bool area_first) {
  if (int c = tolerant_compare(a.overflow, b.overflow, 1e-6); c != 0) return c;
  const int me = tolerant_compare(a.main_extent, b.main_extent, 1e-6);
  const int ba = tolerant_compare(a.box_area, b.box_area, 0.001);
  if (int c = area_first ? ba : me; c != 0) return c;
  if (int c = area_first ? me : ba; c != 0) return c;
  return gravity_order(a.gravity_key, b.gravity_key);
}

struct Scorer {
  const GatherFrame& frame;
  const std::optional<Rect>& used;
  double cross_limit;
  bool area_first;

  Reaches reaches(const Rect& b) const {
    return frame.cross_is_x ? Reaches{frame.reach_x(b), frame.reach_y(b), frame.near_y(b), frame.near_x(b)}
                            : Reaches{frame.reach_y(b), frame.reach_x(b), frame.near_x(b), frame.near_y(b)};
  }
  Score score(const Reaches& r) const {
    Score s;
    s.overflow = std::max(r.cross - cross_limit, 0.0);
    if (std::isnan(r.cross)) s.overflow = r.cross;
    double cross_used = r.cross;
    s.main_extent = r.main;
    if (used) {
      const Reaches u = reaches(*used);
      s.main_extent = max_ignoring_nan(u.main, r.main);
      cross_used = max_ignoring_nan(u.cross, r.cross);
    }
    s.box_area = cross_used * s.main_extent;
    s.gravity_key = r.near_main * 1000.0 + r.near_cross;
    return s;
  }
  // Rules 1 and 2 of the candidate order: -1 better, 1 worse, 0 within all
  // tolerances (gravity within 1e-9).
  int order(const Score& a, const Score& b) const { return score_order(a, b, area_first); }
  bool better(const Candidate& c, const Candidate& best) const {
    return candidate_better({c.score, c.at, c.orientation}, {best.score, best.at, best.orientation}, area_first);
  }
};

bool admissible(const Score& s, P at) {
  return !std::isnan(s.overflow) && !std::isnan(s.main_extent) && !std::isnan(s.box_area) &&
         !std::isnan(s.gravity_key) && !std::isnan(at.x) && !std::isnan(at.y);
}

P left_normal(P d) {
  const double len = std::hypot(d.x, d.y);
  if (len == 0.0) return {0.0, 0.0};
  return {-d.y / len, d.x / len};
}

}  // namespace

int candidate_score_order(const CandidateScore& a, const CandidateScore& b, bool area_first) {
  return score_order(a, b, area_first);
}

CandidateScore candidate_score(const NestProblem& problem, const std::optional<Rect>& used, const Rect& box,
                               double cross_limit) {
  const GatherFrame frame(problem);
  const Scorer scorer{frame, used, cross_limit, false};
  return scorer.score(scorer.reaches(box));
}

bool candidate_better(const PlaceCandidate& a, const PlaceCandidate& best, bool area_first) {
  if (int r = score_order(a.score, best.score, area_first); r != 0) return r < 0;
  if (a.at.y != best.at.y) return a.at.y < best.at.y;
  if (a.at.x != best.at.x) return a.at.x < best.at.x;
  return a.orientation < best.orientation;
}

bool box_deep_inside(const kernel::Polygon& polygon, const Rect& box, bool sensed) {
  const auto outer_box = ring_box(polygon.outer);
  if (!outer_box) return false;
  BoxedPolygon plain{polygon, *outer_box};
  return sensed ? deep_inside(sensed_clip(std::move(plain)), box) : deep_inside(plain, box);
}

FreeRegion box_polygons(std::vector<kernel::Polygon> polygons) {
  FreeRegion region;
  for (kernel::Polygon& poly : polygons) {
    const auto box = ring_box(poly.outer);
    if (!box) continue;
    region.box = region.nonempty ? widen(region.box, *box) : *box;
    region.nonempty = true;
    region.polygons.push_back({std::move(poly), *box});
  }
  return region;
}

std::optional<Rect> inner_fit_rect(const NestProblem& problem, std::uint64_t part, std::uint64_t orientation) {
  const PartOrientation& o = problem.parts.at(part).orientations.at(orientation);
  const Rect& s = problem.sheet_box;
  const Rect r{{s.min.x - o.min_x, s.min.y - o.min_y}, {s.max.x - o.max_x, s.max.y - o.max_y}};
  if (!(r.max.x - r.min.x >= 0.0 && r.max.y - r.min.y >= 0.0)) return std::nullopt;
  return r;
}

std::vector<Ring> turned_piece_rings(std::span<const Ring> pieces, const PartOrientation& orientation) {
  return turn_pieces(pieces, orientation.angle_deg);
}

std::vector<kernel::Polygon> obstacle_nfp_polygons(std::span<const FixedObstacle> obstacles, std::uint32_t sheet,
                                                   std::span<const Ring> turned_pieces) {
  std::vector<kernel::Polygon> out;
  for (const FixedObstacle& ob : obstacles) {
    if (ob.sheet != sheet) continue;
    for (kernel::Polygon& p : nfp_from_pieces(ob.pieces, turned_pieces)) out.push_back(std::move(p));
  }
  return out;
}

std::shared_ptr<const FreeRegion> initial_free_region(const NestProblem& problem, std::uint32_t sheet,
                                                      std::uint64_t part, std::uint64_t orientation) {
  ProblemCells& cells = *problem.cells;
  const bool obstacles_here = std::any_of(problem.obstacles.begin(), problem.obstacles.end(),
                                          [&](const FixedObstacle& o) { return o.sheet == sheet; });
  if (!obstacles_here) {
    OnceCell<FreeRegion>& cell = cells.region_cells[problem.base.at(part) + orientation];
    return fill_once(cell, [&] { return region_value(problem, sheet, part, orientation, false); });
  }
  const auto key = std::tuple{part, sheet, orientation};
  {
    std::shared_lock read(cells.region_mutex);
    if (auto it = cells.region_cache.find(key); it != cells.region_cache.end()) return it->second;
  }
  auto value = region_value(problem, sheet, part, orientation, true);
  std::unique_lock write(cells.region_mutex);
  cells.region_cache.insert_or_assign(key, value);
  return value;
}

bool is_feasible_point(const NestProblem& problem, std::uint32_t sheet, std::uint64_t part, std::uint64_t orientation,
                       double x, double y, const Rect& candidate_box, std::span<const PlacedPart> placed) {
  const auto region = initial_free_region(problem, sheet, part, orientation);
  if (!region->nonempty || x < region->box.min.x || x > region->box.max.x || y < region->box.min.y ||
      y > region->box.max.y)
    return false;
  const P q{x, y};
  const bool in_region = std::any_of(region->polygons.begin(), region->polygons.end(), [&](const BoxedPolygon& bp) {
    return x >= bp.box.min.x && x <= bp.box.max.x && y >= bp.box.min.y && y <= bp.box.max.y &&
           strictly_in_polygon(bp.polygon, q);
  });
  if (!in_region) return false;
  for (const PlacedPart& r : placed) {
    const PartOrientation& k = problem.parts.at(r.part).orientations.at(r.orientation);
    if (!meets(candidate_box, orientation_box(k, r.x, r.y))) continue;
    const NfpLookup look = nfp_table_lookup(problem, r.part, r.orientation, part, orientation);
    const auto cs = geometry::rotation_cos_sin(look.fixed_angle_deg);
    const double u = x - r.x, v = y - r.y;
    if (nfp_collides(*look.nfp, {u * cs.cos + v * cs.sin, -u * cs.sin + v * cs.cos})) return false;
  }
  return true;
}

void commit_placement(PlacerCache& cache, const NestProblem& problem, std::uint64_t part, std::uint64_t orientation,
                      double x, double y) {
  const Rect box = orientation_box(problem.parts.at(part).orientations.at(orientation), x, y);
  cache.used = cache.used ? widen(*cache.used, box) : box;
  cache.placed.push_back({part, orientation, x, y});
}

std::shared_ptr<const FreeRegion> current_free_region(PlacerCache& cache, const NestProblem& problem,
                                                      std::uint32_t sheet, std::uint64_t part,
                                                      std::uint64_t orientation) {
  if (cache.regions.size() < problem.orientation_count) cache.regions.resize(problem.orientation_count);
  RegionSlot& slot = cache.regions[problem.base.at(part) + orientation];
  const std::uint64_t count = cache.placed.size();
  if (!slot.region) {
    slot.region = initial_free_region(problem, sheet, part, orientation);
    slot.applied = 0;
    const bool obstacles_here = std::any_of(problem.obstacles.begin(), problem.obstacles.end(),
                                            [&](const FixedObstacle& o) { return o.sheet == sheet; });
    if (count >= crowded_sheet && !obstacles_here && !slot.region->polygons.empty())
      if (auto fresh = fresh_region_on_crowded_sheet(cache, problem, part, orientation, *slot.region)) {
        slot.region = std::move(*fresh);
        slot.applied = count;
        return slot.region;
      }
  }
  const FreeRegion& region = *slot.region;
  if (slot.applied == count || region.polygons.empty()) {
    slot.applied = count;
    return slot.region;
  }
  std::vector<BoxedPolygon> clip;
  std::optional<Rect> clip_box;
  gather_clips(cache, problem, part, orientation, slot.applied, [&](const Rect& b) { return meets(b, region.box); },
               clip, clip_box);
  slot.applied = count;
  if (clip.empty()) return slot.region;
  const bool cut = !region.cells.empty();
  auto reached = [&](const Rect& b) {
    if (!meets(b, *clip_box)) return false;
    return !cut || std::any_of(clip.begin(), clip.end(), [&](const BoxedPolygon& c) { return meets(c.box, b); });
  };
  std::vector<std::size_t> affected;
  RegionBuilder next;
  for (std::size_t i = 0; i < region.polygons.size(); ++i) {
    if (reached(region.polygons[i].box))
      affected.push_back(i);
    else
      next.add(region.polygons[i], cut ? region.cells[i] : RegionCell{region.box, 0});
  }
  if (affected.empty()) return slot.region;
  // The affected polygons of one cell go through one overlay together, with
  // the no-fit polygons that reach them.
  std::vector<bool> done(affected.size(), false);
  kernel::NearDifference difference(false);
  std::vector<const kernel::Polygon*> subject, clip_polygons;
  std::vector<const BoxedPolygon*> clips;
  std::vector<Rect> subject_boxes;
  for (std::size_t a = 0; a < affected.size(); ++a) {
    if (done[a]) continue;
    const RegionCell cell = cut ? region.cells[affected[a]] : RegionCell{region.box, 0};
    subject.clear();
    subject_boxes.clear();
    std::optional<Rect> subject_box;
    for (std::size_t b = a; b < affected.size(); ++b) {
      if (done[b] || (cut && !(region.cells[affected[b]].rect == cell.rect))) continue;
      done[b] = true;
      const BoxedPolygon& bp = region.polygons[affected[b]];
      subject.push_back(&bp.polygon);
      subject_boxes.push_back(bp.box);
      subject_box = subject_box ? widen(*subject_box, bp.box) : bp.box;
    }
    clips.clear();
    for (const BoxedPolygon& c : clip)
      if (!cut || meets(c.box, *subject_box)) clips.push_back(&c);
    // Polygons that each lie well inside one new no-fit polygon leave
    // nothing, which the overlay need not be asked.
    if (std::all_of(subject_boxes.begin(), subject_boxes.end(), [&](const Rect& b) {
          return std::any_of(clips.begin(), clips.end(), [&](const BoxedPolygon* c) { return deep_inside(*c, b); });
        }))
      continue;
    clip_polygons.clear();
    for (const BoxedPolygon* c : clips) clip_polygons.push_back(&c->polygon);
    next.add_cut(subtract_in_batches(subject, clip_polygons, difference), cell);
  }
  slot.region = std::make_shared<const FreeRegion>(next.finish(cut));
  return slot.region;
}

std::optional<PlaceOneResult> place_one(PlacerCache& cache, const NestProblem& problem, std::uint32_t sheet,
                                        std::uint64_t part, std::span<const std::uint64_t> orientations,
                                        double cross_limit, bool area_first) {
  const GatherFrame frame(problem);
  const Scorer scorer{frame, cache.used, cross_limit, area_first};
  const NestPart& np = problem.parts.at(part);
  std::optional<Candidate> best;

  for (std::uint64_t o : orientations) {
    const PartOrientation& orient = np.orientations.at(o);
    // Guide lines: vertical (x = c) and horizontal (y = c).
    std::vector<double> vertical, horizontal;
    auto add_line = [&](bool cross, double d) {
      const bool on_x = cross == frame.cross_is_x;
      if (on_x)
        vertical.push_back(frame.line_x(orient, d));
      else
        horizontal.push_back(frame.line_y(orient, d));
    };
    if (frame.cross_extent() - 1e-6 > cross_limit) add_line(true, cross_limit);
    if (cache.used) {
      const Reaches u = scorer.reaches(*cache.used);
      add_line(true, u.cross);
      add_line(false, u.main);
    }

    const auto region = current_free_region(cache, problem, sheet, part, o);
    if (region->polygons.empty()) continue;

    auto score_at = [&](P p) { return scorer.score(scorer.reaches(orientation_box(orient, p.x, p.y))); };
    auto offer = [&](const Candidate& c) {
      if (!admissible(c.score, c.at)) return false;
      if (best && !scorer.better(c, *best)) return false;
      return true;
    };

    for (std::size_t pi = 0; pi < region->polygons.size(); ++pi) {
      const BoxedPolygon& bp = region->polygons[pi];
      const RegionCell* cell = pi < region->cells.size() ? &region->cells[pi] : nullptr;
      if (best) {
        const Reaches a = scorer.reaches(orientation_box(orient, bp.box.min.x, bp.box.min.y));
        const Reaches b = scorer.reaches(orientation_box(orient, bp.box.max.x, bp.box.max.y));
        const Reaches low{std::min(a.cross, b.cross), std::min(a.main, b.main), std::min(a.near_main, b.near_main),
                          std::min(a.near_cross, b.near_cross)};
        if (scorer.order(scorer.score(low), best->score) > 0) continue;
      }
      const kernel::Polygon& poly = bp.polygon;
      std::vector<const Ring*> rings = {&poly.outer};
      for (const Ring& h : poly.holes) rings.push_back(&h);
      for (const Ring* ring : rings) {
        if (ring->size() < 2) continue;
        const std::size_t n = ring->size() - 1;  // closed: vertices 0 .. n - 1
        for (std::size_t i = 0; i < n; ++i) {
          const P v = (*ring)[i];
          const P pred = (*ring)[(i + n - 1) % n];
          const P succ = (*ring)[(i + 1) % n];
          const P n_in = left_normal(v - pred), n_out = left_normal(succ - v);
          P dir = n_in + n_out;
          const double len = std::hypot(dir.x, dir.y);
          dir = len < 1e-12 ? n_in : P{dir.x / len, dir.y / len};
          if (!on_cut(cell, v)) {
            const Candidate vc{score_at(v), v, o, dir};
            // A vertex next to a NaN one has no nudge: not admissible either.
            if (!std::isnan(dir.x) && !std::isnan(dir.y) && offer(vc)) best = vc;
          }
          if (along_cut(cell, v, succ)) continue;
          const P d = succ - v;
          const P nrm = left_normal(d);
          auto crossing = [&](P at) {
            const Candidate ec{score_at(at), at, o, nrm};
            if (!offer(ec) || poly.outer.empty()) return;
            const P moved = at + nudge * nrm;
            if (point_position_in_ring(moved.x, moved.y, poly.outer) != ring_inside) return;
            for (const Ring& h : poly.holes)
              if (point_position_in_ring(moved.x, moved.y, h) != ring_outside) return;
            best = ec;
          };
          if (std::abs(d.x) > 1e-9)
            for (double c : vertical)
              if ((v.x - c) * (succ.x - c) < 0) crossing(v + ((c - v.x) / d.x) * d);
          if (std::abs(d.y) > 1e-9)
            for (double c : horizontal)
              if ((v.y - c) * (succ.y - c) < 0) crossing(v + ((c - v.y) / d.y) * d);
        }
      }
    }
  }
  if (!best) return std::nullopt;
  return PlaceOneResult{best->at.x + nudge * best->direction.x, best->at.y + nudge * best->direction.y,
                        best->orientation, best->score.overflow, best->score.main_extent, best->score.box_area,
                        best->score.gravity_key};
}

}  // namespace torvane::nest
