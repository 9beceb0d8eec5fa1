#include "nest/place/clearance.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/place.hpp"
#include "kernel/predicates.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/problem_cells.hpp"

namespace torvane::nest {

namespace {

using kernel::P;

constexpr int disc_samples = 16;  // per side of the footprint's box
constexpr std::size_t max_moving_discs = 20;
constexpr double least_moving_share = 0.12;  // of the largest disc's radius
constexpr std::size_t max_cover_discs = 96;
// The field's cells: 10 mm, or larger so that no side has more than 512.
constexpr double field_step = 10.0;
constexpr double max_field_cells = 512;
// Distances beyond this are not kept: a cell left farther only counts as
// open, which costs time, never a result.
constexpr double field_reach = 30.0;
// Far above the overlay's grid and the field's float rounding: a position
// counted as covered lies this deep inside a no-fit polygon.
constexpr double safety_margin = 0.03;

double segment_distance2(P p, P a, P b) {
  const P d = b - a;
  const double len2 = d.x * d.x + d.y * d.y;
  double t = len2 > 0.0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - (a.x + t * d.x), ey = p.y - (a.y + t * d.y);
  return ex * ex + ey * ey;
}

double largest_disc(const NestProblem& problem) {
  part_discs(problem, 0);
  return problem.cells->largest_disc;
}

}  // namespace

PartDiscs interior_discs(std::span<const P> footprint) {
  std::vector<P> ring(footprint.begin(), footprint.end());
  if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
  if (ring.size() < 4) return {};
  P lo = ring[0], hi = ring[0];
  for (const P& p : ring) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  if (!(hi.x - lo.x > 0.0) || !(hi.y - lo.y > 0.0)) return {};
  // The boxes of runs of edges: a run whose box lies farther than the
  // nearest edge found so far needs no edge-by-edge look. Short runs for
  // few edges, whose box tests then skip the most; longer ones for many, so
  // that box tests do not come to outnumber the edges.
  const std::size_t run_edges =
      std::max<std::size_t>(3, static_cast<std::size_t>(std::sqrt(static_cast<double>(ring.size() - 1) / 4)));
  struct EdgeRun {
    P lo, hi;
    std::size_t first, end;
  };
  std::vector<EdgeRun> edge_runs;
  for (std::size_t k = 0; k + 1 < ring.size(); k += run_edges) {
    EdgeRun r{ring[k], ring[k], k, std::min(k + run_edges, ring.size() - 1)};
    for (std::size_t q = k; q <= r.end; ++q) {
      r.lo = {std::min(r.lo.x, ring[q].x), std::min(r.lo.y, ring[q].y)};
      r.hi = {std::max(r.hi.x, ring[q].x), std::max(r.hi.y, ring[q].y)};
    }
    edge_runs.push_back(r);
  }
  // The run that held the nearest edge of the sample before goes first: the
  // samples come in neighbours, so it mostly holds the nearest again, and
  // the other runs then fall to the box test. The least of the same
  // distances, whatever their order.
  std::size_t hint = 0;
  // The samples come a column at a time: each run's square x distance to
  // the column, found once per column. A point inside lies no farther from
  // the footprint's boundary than from its box's nearest side, so a run
  // farther along x alone than half the box's lesser side (with room for
  // rounding) is never the nearest for a sample of the column.
  double magnitude = 0.0;
  for (const P& p : ring) magnitude = std::max({magnitude, std::abs(p.x), std::abs(p.y)});
  const double reach = 0.5 * std::min(hi.x - lo.x, hi.y - lo.y) * 1.001 + 1e-9 * magnitude;
  const double reach2 = reach * reach;
  std::vector<double> column_dx2(edge_runs.size());
  std::vector<std::size_t> column_runs;
  column_runs.reserve(edge_runs.size());
  auto enter_column = [&](double x) {
    column_runs.clear();
    for (std::size_t q = 0; q < edge_runs.size(); ++q) {
      const EdgeRun& r = edge_runs[q];
      const double dx = std::max(0.0, std::max(r.lo.x - x, x - r.hi.x));
      column_dx2[q] = dx * dx;
      if (!(column_dx2[q] * (1 - 1e-9) > reach2)) column_runs.push_back(q);
    }
  };
  // And its square y distance to each row, found once.
  std::vector<double> row_dy2(edge_runs.size() * disc_samples);
  for (int j = 0; j < disc_samples; ++j) {
    const double y = lo.y + (j + 0.5) / disc_samples * (hi.y - lo.y);
    for (std::size_t q = 0; q < edge_runs.size(); ++q) {
      const EdgeRun& r = edge_runs[q];
      const double dy = std::max(0.0, std::max(r.lo.y - y, y - r.hi.y));
      row_dy2[static_cast<std::size_t>(j) * edge_runs.size() + q] = dy * dy;
    }
  }
  auto nearest_edge2 = [&](P p, int row) {
    const double* dy2 = row_dy2.data() + static_cast<std::size_t>(row) * edge_runs.size();
    auto run_edges2 = [&](const EdgeRun& r, double d2) {
      for (std::size_t k = r.first; k < r.end; ++k) d2 = std::min(d2, segment_distance2(p, ring[k], ring[k + 1]));
      return d2;
    };
    double d2 = run_edges2(edge_runs[hint], std::numeric_limits<double>::infinity());
    for (const std::size_t q : column_runs) {
      if (q == hint) continue;
      const EdgeRun& r = edge_runs[q];
      // Kept a little low, so that rounding never skips the nearest edge.
      if ((column_dx2[q] + dy2[q]) * (1 - 1e-9) > d2) continue;
      const double e2 = run_edges2(r, d2);
      if (e2 < d2) {
        d2 = e2;
        hint = q;
      }
    }
    return d2;
  };
  // The samples of one row share the edges that span the row: found once per
  // row, they take the same tests as point_position_in_ring (a sample on the
  // boundary is not inside, whatever the other edges say), without a look
  // at the other edges for every sample. Along a row
  // the sign of an edge's orientation to a sample never turns back, since
  // the determinant is linear in x and the samples' x ascend: found at the
  // ends and where it changes, by halving, it holds for the samples
  // between.
  std::array<double, disc_samples> xs;
  for (int i = 0; i < disc_samples; ++i) xs[static_cast<std::size_t>(i)] = lo.x + (i + 0.5) / disc_samples * (hi.x - lo.x);
  std::array<std::array<int, disc_samples>, disc_samples> winding{};  // [row][column]
  std::array<std::array<bool, disc_samples>, disc_samples> on_boundary{};
  // The rows' y ascend: an edge spans only those from the first at or
  // above its lower end up to its upper end.
  std::array<double, disc_samples> ys;
  for (int j = 0; j < disc_samples; ++j) ys[static_cast<std::size_t>(j)] = lo.y + (j + 0.5) / disc_samples * (hi.y - lo.y);
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    const P p0 = ring[k], p1 = ring[k + 1];
    const double y_top = std::max(p0.y, p1.y);
    for (int j = static_cast<int>(std::lower_bound(ys.begin(), ys.end(), std::min(p0.y, p1.y)) - ys.begin());
         j < disc_samples && ys[static_cast<std::size_t>(j)] <= y_top; ++j) {
      const double y = ys[static_cast<std::size_t>(j)];
      std::array<int, disc_samples>& w = winding[static_cast<std::size_t>(j)];
      std::array<bool, disc_samples>& boundary = on_boundary[static_cast<std::size_t>(j)];
      bool up;  // upward or flat
      if (p0.y <= y && y <= p1.y)
        up = true;
      else if (p1.y <= y && y < p0.y)
        up = false;
      else
        continue;
      auto side_at = [&](int i) { return kernel::orient2d_sign(p0, p1, {xs[static_cast<std::size_t>(i)], y}); };
      constexpr int last = disc_samples - 1;
      const int first_side = side_at(0), last_side = side_at(last);
      // Sides: first_side before `change`, 0 from there to `settled`, then
      // last_side.
      int change = disc_samples, settled = disc_samples;
      if (first_side != last_side) {
        int a = 0, b = last;  // first_side at a, another at b
        while (b - a > 1) {
          const int m = (a + b) / 2;
          (side_at(m) == first_side ? a : b) = m;
        }
        change = b;
        if (last_side == 0) {
          settled = disc_samples;
        } else if (b == last || side_at(b) == last_side) {
          settled = b;
        } else {
          a = b, b = last;  // 0 at a, last_side at b
          while (b - a > 1) {
            const int m = (a + b) / 2;
            (side_at(m) == last_side ? b : a) = m;
          }
          settled = b;
        }
      }
      for (int i = 0; i < disc_samples; ++i) {
        const int side = i < change ? first_side : i < settled ? 0 : last_side;
        const double x = xs[static_cast<std::size_t>(i)];
        if (up ? side > 0 && p1.y != y : side < 0) w[static_cast<std::size_t>(i)] += up ? 1 : -1;
        if (side == 0 && (p0.x <= p1.x ? p0.x <= x && x <= p1.x : p1.x <= x && x <= p0.x))
          boundary[static_cast<std::size_t>(i)] = true;
      }
    }
  }
  struct Sample {
    InteriorDisc disc;
    int column;
  };
  std::vector<Sample> samples;
  samples.reserve(disc_samples * disc_samples);
  for (int i = 0; i < disc_samples; ++i) {
    const std::size_t column = static_cast<std::size_t>(i);
    enter_column(xs[column]);
    for (int j = 0; j < disc_samples; ++j) {
      const std::size_t row = static_cast<std::size_t>(j);
      const P p{xs[column], ys[row]};
      if (on_boundary[row][column] || winding[row][column] == 0) continue;
      const double d = std::sqrt(nearest_edge2(p, j));
      if (d > 0.0 && std::isfinite(d)) samples.push_back({{p, d}, i});
    }
  }
  std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.disc.r > b.disc.r; });
  PartDiscs out;
  auto dist2 = [](const InteriorDisc& a, const InteriorDisc& b) {
    const double dx = a.c.x - b.c.x, dy = a.c.y - b.c.y;
    return dx * dx + dy * dy;
  };
  out.moving.reserve(std::min(samples.size(), max_moving_discs));
  for (const Sample& t : samples) {
    const InteriorDisc& s = t.disc;
    if (out.moving.size() == max_moving_discs || s.r < least_moving_share * samples.front().disc.r) break;
    if (std::none_of(out.moving.begin(), out.moving.end(),
                     [&](const InteriorDisc& d) { return dist2(s, d) < d.r * d.r; }))
      out.moving.push_back(s);
  }
  // A disc within one already taken adds nothing. The discs taken, per
  // column of samples: the samples of a column share their x, so a disc's
  // x distance to a sample is its column's, and they come largest first, so
  // that the room between the radii only shrinks along a column.
  struct Column {
    std::size_t count = 0;
    std::array<InteriorDisc, disc_samples> discs;
  };
  std::array<Column, disc_samples> columns;
  out.cover.reserve(std::min(samples.size(), max_cover_discs));
  const double largest = samples.empty() ? 0.0 : samples.front().disc.r;
  for (const Sample& t : samples) {
    const InteriorDisc& s = t.disc;
    if (out.cover.size() == max_cover_discs) break;
    // The samples come largest first, so a disc taken is never smaller; and
    // a disc farther along x alone than the room between the radii holds
    // nothing, since adding the square along y never makes a sum smaller,
    // nor does any later one of its column. No room exceeds that to the
    // largest sample's radius, and the columns' x distances grow away from
    // the sample's own: the columns are asked outwards until one lies
    // beyond it.
    const double widest = (largest - s.r) * (largest - s.r);
    auto held_in = [&](std::size_t c, double dx2) {
      const Column& col = columns[c];
      for (std::size_t k = 0; k < col.count; ++k) {
        const InteriorDisc& d = col.discs[k];
        const double room = (d.r - s.r) * (d.r - s.r);
        if (dx2 > room) return false;
        const double dy = s.c.y - d.c.y;
        if (dx2 + dy * dy <= room) return true;
      }
      return false;
    };
    const std::size_t own = static_cast<std::size_t>(t.column);
    bool held = held_in(own, 0.0);
    for (std::size_t c = own; !held && c-- > 0;) {
      const double dx = s.c.x - xs[c], dx2 = dx * dx;
      if (dx2 > widest) break;
      held = held_in(c, dx2);
    }
    for (std::size_t c = own + 1; !held && c < disc_samples; ++c) {
      const double dx = s.c.x - xs[c], dx2 = dx * dx;
      if (dx2 > widest) break;
      held = held_in(c, dx2);
    }
    if (held) continue;
    out.cover.push_back(s);
    Column& col = columns[own];
    col.discs[col.count++] = s;
  }
  return out;
}

const PartDiscs& part_discs(const NestProblem& problem, std::uint64_t part) {
  ProblemCells& cells = *problem.cells;
  std::call_once(cells.discs_once, [&] {
    for (const NestPart& p : problem.parts) {
      cells.discs.push_back(interior_discs(p.footprint));
      if (!cells.discs.back().moving.empty())
        cells.largest_disc = std::max(cells.largest_disc, cells.discs.back().moving[0].r);
    }
  });
  return cells.discs.at(part);
}

// The correctly rounded square root of a value not below 0, without the
// check for a negative one that sets errno. The intrinsic clears the
// register first, which keeps the instruction off the previous value's
// chain: the inline instruction alone runs slower though it counts less.
inline double root(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(v)));
#else
  return std::sqrt(v);
#endif
}

int grid_cell(double v, double origin, double step, int n) {
  // Truncation is the floor from 0 on, and everything below 0 is -1.
  const double c = (v - origin) / step;
  if (!(c >= 0.0)) return c < 0.0 ? -1 : n;
  return c >= n ? n : static_cast<int>(c);
}

void update_clearance(std::shared_ptr<ClearanceField>& field, const NestProblem& problem,
                      std::span<const PlacedPart> placed) {
  const kernel::Rect& sheet = problem.sheet_box;
  if (!field) {
    auto f = std::make_shared<ClearanceField>();
    f->origin = sheet.min;
    const double w = sheet.max.x - sheet.min.x, h = sheet.max.y - sheet.min.y;
    f->step = std::max({field_step, w / max_field_cells, h / max_field_cells});
    f->nx = std::clamp(static_cast<int>(std::ceil(w / f->step)), 1, static_cast<int>(max_field_cells));
    f->ny = std::clamp(static_cast<int>(std::ceil(h / f->step)), 1, static_cast<int>(max_field_cells));
    constexpr float far = std::numeric_limits<float>::infinity();
    constexpr int rows = ClearanceField::band_shift, square_rows = ClearanceField::square_band_shift;
    static_assert((1 << rows) == (1 << square_rows) * ClearanceField::block);
    f->clear.assign(f->nx, f->ny, rows, far);
    f->bnx = (f->nx + ClearanceField::block - 1) / ClearanceField::block;
    f->bny = (f->ny + ClearanceField::block - 1) / ClearanceField::block;
    f->block_min.assign(f->bnx, f->bny, square_rows, far);
    f->block_max.assign(f->bnx, f->bny, square_rows, far);
    f->pair_min.assign(f->bnx + 1, f->bny + 1, square_rows, far);
    f->pair_max.assign(f->bnx + 1, f->bny + 1, square_rows, far);
    f->words = (f->nx + 63) / 64;
    f->inside.assign(f->words, f->ny, rows, 0);
    f->centre_x.resize(static_cast<std::size_t>(f->nx));
    for (int i = 0; i < f->nx; ++i) f->centre_x[static_cast<std::size_t>(i)] = f->origin.x + (i + 0.5) * f->step;
    f->centre_y.resize(static_cast<std::size_t>(f->ny));
    for (int j = 0; j < f->ny; ++j) f->centre_y[static_cast<std::size_t>(j)] = f->origin.y + (j + 0.5) * f->step;
    field = std::move(f);
  }
  if (field->applied >= placed.size()) return;
  if (field.use_count() > 1) field = std::make_shared<ClearanceField>(*field);
  ClearanceField& f = *field;
  // A cell farther than every moving disc's radius from a placed disc is
  // never covered by that disc: it need not learn its distance.
  const double reach = std::min(field_reach, largest_disc(problem));
  int di0 = f.nx, di1 = -1, dj0 = f.ny, dj1 = -1;  // the cells changed (or more)
  const double step = f.step, ox = f.origin.x, oy = f.origin.y, hs = 0.5 * step;
  const int nx = f.nx, ny = f.ny;
  const double* cx = f.centre_x.data();
  const double* cy = f.centre_y.data();
  for (std::uint64_t e = f.applied; e < placed.size(); ++e) {
    const PlacedPart& r = placed[e];
    const auto cs = geometry::rotation_cos_sin(problem.parts.at(r.part).orientations.at(r.orientation).angle_deg);
    for (const InteriorDisc& d : part_discs(problem, r.part).cover) {
      const P c{r.x + d.c.x * cs.cos - d.c.y * cs.sin, r.y + d.c.x * cs.sin + d.c.y * cs.cos};
      const double grow = reach + d.r, grow2 = grow * grow;
      const int j0 = std::max(0, grid_cell(c.y - grow, oy, step, ny));
      const int j1 = std::min(ny - 1, grid_cell(c.y + grow, oy, step, ny));
      if (j0 > j1) continue;
      // No row's cells reach farther than `grow` from the centre.
      const int a0 = std::max(0, grid_cell(c.x - grow - hs, ox, step, nx));
      const int a1 = std::min(nx - 1, grid_cell(c.x + grow - hs, ox, step, nx));
      if (a0 > a1) continue;
      di0 = std::min(di0, a0);
      di1 = std::max(di1, a1);
      dj0 = std::min(dj0, j0);
      dj1 = std::max(dj1, j1);
      const double rad = d.r;
      f.clear.own_rows(j0, j1);
      f.inside.own_rows(j0, j1);
      // A disc whose rows' cells all lie a cell or more inside the field
      // along x: each row's bounds need no clamping.
      const bool inner = (c.x - grow - hs - ox) / step >= 1.0 && (c.x + grow - hs - ox) / step < nx - 1;
      // Only the cells within `grow` of the centre: the others lie beyond
      // every moving disc's reach of this disc. Each row's span first, for
      // all rows, so that the rows' roots and quotients do not wait on each
      // other (two rows at a time with SSE2: the same correctly rounded
      // values).
      std::array<double, 2 * static_cast<std::size_t>(max_field_cells)> span;
      std::array<double, static_cast<std::size_t>(max_field_cells)> row_dy2;
      int j = j0;
#if defined(__SSE2__)
      const __m128d g2 = _mm_set1_pd(grow2), at_x = _mm_set1_pd(c.x), at_y = _mm_set1_pd(c.y);
      const __m128d half_step = _mm_set1_pd(hs), left = _mm_set1_pd(ox), width = _mm_set1_pd(step);
      for (; j + 1 <= j1; j += 2) {
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(cy + j), at_y), dy2 = _mm_mul_pd(dy, dy);
        const __m128d half = _mm_sqrt_pd(_mm_max_pd(_mm_sub_pd(g2, dy2), _mm_setzero_pd()));
        const __m128d lo = _mm_div_pd(_mm_sub_pd(_mm_sub_pd(_mm_sub_pd(at_x, half), half_step), left), width);
        const __m128d hi = _mm_div_pd(_mm_sub_pd(_mm_sub_pd(_mm_add_pd(at_x, half), half_step), left), width);
        const std::size_t k = static_cast<std::size_t>(j - j0);
        _mm_storeu_pd(row_dy2.data() + k, dy2);
        _mm_storeu_pd(span.data() + 2 * k, _mm_unpacklo_pd(lo, hi));
        _mm_storeu_pd(span.data() + 2 * k + 2, _mm_unpackhi_pd(lo, hi));
      }
#endif
      for (; j <= j1; ++j) {
        const double dy = cy[j] - c.y, dy2 = dy * dy;
        const double half = dy2 < grow2 ? root(grow2 - dy2) : 0.0;
        const std::size_t k = static_cast<std::size_t>(j - j0);
        row_dy2[k] = dy2;
        span[2 * k] = (c.x - half - hs - ox) / step;
        span[2 * k + 1] = (c.x + half - hs - ox) / step;
      }
      for (j = j0; j <= j1; ++j) {
        const std::size_t k = static_cast<std::size_t>(j - j0);
        const double dy2 = row_dy2[k];
        if (!(dy2 < grow2)) continue;
        // As grid_cell, clamped to the field.
        const double lo = span[2 * k], hi = span[2 * k + 1];
        const int i0 = inner ? static_cast<int>(lo) : lo >= 0.0 ? (lo < nx ? static_cast<int>(lo) : nx) : lo < 0.0 ? 0 : nx;
        const int i1 = inner ? static_cast<int>(hi)
                             : hi >= 0.0 ? (hi < nx ? static_cast<int>(hi) : nx - 1) : hi < 0.0 ? -1 : nx - 1;
        if (i0 > i1) continue;
        float* row = f.clear.owned_row(j);
        std::uint64_t* in_row = f.inside.owned_row(j);
        // A cell inside a placed disc is covered for every moving disc: how
        // deep it lies does not matter, and it is passed over.
        const int w0 = i0 >> 6, w1 = i1 >> 6;
        const std::uint64_t head = ~std::uint64_t{0} << (i0 & 63), tail = ~std::uint64_t{0} >> (63 - (i1 & 63));
        // The open cells `open` of word w; those that come inside the disc
        // are marked.
        auto word = [&](int w, std::uint64_t open) {
          float* wrow = row + (w << 6);
          const double* wcx = cx + (w << 6);
          std::uint64_t now_inside = 0;
          for (; open; open &= open - 1) {
            const unsigned i = static_cast<unsigned>(std::countr_zero(open));
            const double dx = wcx[i] - c.x;
            // Nothing to learn unless the cell is nearer than it knows.
            const double bound = wrow[i] + rad;
            const double d2 = dx * dx + dy2;
            if (d2 >= bound * bound) continue;
            const float v = static_cast<float>(root(d2) - rad);
            if (v < wrow[i]) {
              wrow[i] = v;
              if (v < 0.0f) now_inside |= open & -open;
            }
          }
          in_row[w] |= now_inside;
        };
        if (w0 == w1) {
          if (const std::uint64_t open = ~in_row[w0] & head & tail) word(w0, open);
          continue;
        }
        std::uint64_t from = head;
        for (int w = w0; w <= w1; ++w, from = ~std::uint64_t{0}) {
          std::uint64_t open = ~in_row[w] & from;
          if (w == w1) open &= tail;
          if (open) word(w, open);
        }
      }
    }
  }
  f.applied = placed.size();
  constexpr int b = ClearanceField::block;
  for (int bj = dj0 / b; dj1 >= 0 && bj <= dj1 / b; ++bj) {
    float* row_min = f.block_min.own_row(bj);
    float* row_max = f.block_max.own_row(bj);
    for (int bi = di0 / b; bi <= di1 / b; ++bi) {
      float lo = std::numeric_limits<float>::infinity(), hi = -lo;
#if defined(__SSE2__)
      // A whole square: a row of it is one register. The values are never
      // NaN, so the least and the largest do not depend on the order (but
      // for the sign of a zero, which no comparison tells apart).
      static_assert(ClearanceField::block == 4);
      if (bi * b + b <= f.nx && bj * b + b <= f.ny) {
        const int x = bi * b, y = bj * b;
        const __m128 r0 = _mm_loadu_ps(f.clear.row(y) + x), r1 = _mm_loadu_ps(f.clear.row(y + 1) + x),
                     r2 = _mm_loadu_ps(f.clear.row(y + 2) + x), r3 = _mm_loadu_ps(f.clear.row(y + 3) + x);
        __m128 mn = _mm_min_ps(_mm_min_ps(r0, r1), _mm_min_ps(r2, r3));
        __m128 mx = _mm_max_ps(_mm_max_ps(r0, r1), _mm_max_ps(r2, r3));
        mn = _mm_min_ps(mn, _mm_movehl_ps(mn, mn));
        mx = _mm_max_ps(mx, _mm_movehl_ps(mx, mx));
        mn = _mm_min_ss(mn, _mm_shuffle_ps(mn, mn, 1));
        mx = _mm_max_ss(mx, _mm_shuffle_ps(mx, mx, 1));
        lo = _mm_cvtss_f32(mn);
        hi = _mm_cvtss_f32(mx);
      } else
#endif
      for (int j = bj * b; j < std::min(f.ny, bj * b + b); ++j) {
        const float* row = f.clear.row(j);
        for (int i = bi * b; i < std::min(f.nx, bi * b + b); ++i) {
          lo = std::min(lo, row[i]);
          hi = std::max(hi, row[i]);
        }
      }
      row_min[bi] = lo;
      row_max[bi] = hi;
    }
  }
  if (dj1 < 0) return;
  const int bi0 = di0 / b - 1, bi1 = di1 / b, bj0 = dj0 / b - 1, bj1 = dj1 / b;
  for (int bj = bj0; bj <= bj1; ++bj) {
    // The rows of squares bj and bj + 1, where they exist, and the row of
    // groups from them (one up, as the groups' rows count from -1).
    const bool low = bj >= 0, high = bj + 1 < f.bny;
    const float* mn0 = low ? f.block_min.row(bj) : nullptr;
    const float* mx0 = low ? f.block_max.row(bj) : nullptr;
    const float* mn1 = high ? f.block_min.row(bj + 1) : nullptr;
    const float* mx1 = high ? f.block_max.row(bj + 1) : nullptr;
    float* to_min = f.pair_min.own_row(bj + 1) + 1;
    float* to_max = f.pair_max.own_row(bj + 1) + 1;
    for (int bi = bi0; bi <= bi1; ++bi) {
#if defined(__SSE2__)
      // Four groups whose squares all exist at once. The values are never
      // NaN, and no comparison tells the sign of a zero apart, so the order
      // does not matter.
      if (low && high && bi >= 0 && bi + 4 < f.bnx && bi + 3 <= bi1) {
        _mm_storeu_ps(to_min + bi, _mm_min_ps(_mm_min_ps(_mm_loadu_ps(mn0 + bi), _mm_loadu_ps(mn0 + bi + 1)),
                                              _mm_min_ps(_mm_loadu_ps(mn1 + bi), _mm_loadu_ps(mn1 + bi + 1))));
        _mm_storeu_ps(to_max + bi, _mm_max_ps(_mm_max_ps(_mm_loadu_ps(mx0 + bi), _mm_loadu_ps(mx0 + bi + 1)),
                                              _mm_max_ps(_mm_loadu_ps(mx1 + bi), _mm_loadu_ps(mx1 + bi + 1))));
        bi += 3;
        continue;
      }
#endif
      float lo = std::numeric_limits<float>::infinity(), hi = -lo;
      if (low && high && bi >= 0 && bi + 1 < f.bnx) {
        // All four squares exist: taken in the same order as below.
        lo = std::min(std::min(std::min(std::min(lo, mn0[bi]), mn0[bi + 1]), mn1[bi]), mn1[bi + 1]);
        hi = std::max(std::max(std::max(std::max(hi, mx0[bi]), mx0[bi + 1]), mx1[bi]), mx1[bi + 1]);
      } else
      for (int y = std::max(bj, 0); y <= std::min(bj + 1, f.bny - 1); ++y)
        for (int x = std::max(bi, 0); x <= std::min(bi + 1, f.bnx - 1); ++x) {
          lo = std::min(lo, f.block_min.at(x, y));
          hi = std::max(hi, f.block_max.at(x, y));
        }
      to_min[bi] = lo;
      to_max[bi] = hi;
    }
  }
}

std::vector<std::uint8_t> covered_positions(const ClearanceField& field, std::span<const InteriorDisc> moving,
                                            int i0, int j0, int i1, int j1) {
  std::vector<std::uint8_t> out;
  covered_positions(field, moving, i0, j0, i1, j1, out);
  return out;
}

void covered_positions(const ClearanceField& field, std::span<const InteriorDisc> moving, int i0, int j0, int i1,
                       int j1, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(field.nx) * static_cast<std::size_t>(field.ny));
  const std::size_t nx = static_cast<std::size_t>(field.nx);
  auto settle_window = [&](std::uint8_t flag) {
    for (int j = j0; j <= j1 && i0 <= i1; ++j)
      std::memset(out.data() + static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(i0), flag,
                  static_cast<std::size_t>(i1 - i0 + 1));
  };
  if (moving.empty()) return settle_window(0);
  const double s = field.step, half_diagonal = s * std::numbers::sqrt2 / 2;
  // The first disc's centre lies in the field cell itself; every point of the
  // cell is within half its diagonal of the cell's centre. Another disc's
  // centre, for a cell's centre, lies the same way from the centre of the
  // field cell nearest to it for every cell.
  struct Disc {
    int di, dj;
    float limit;
  };
  std::vector<Disc> discs;
  for (std::size_t m = 0; m < moving.size(); ++m) {
    const P shift = moving[m].c - moving[0].c;
    const int di = static_cast<int>(std::floor(0.5 + shift.x / s)), dj = static_cast<int>(std::floor(0.5 + shift.y / s));
    const double off = m == 0 ? 0.0 : std::hypot(shift.x - di * s, shift.y - dj * s);
    const double limit = moving[m].r - safety_margin - half_diagonal - off;
    // Rounded down to a float, so that a float below it is below the limit.
    float f = static_cast<float>(limit);
    if (f > limit) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    if (limit > 0.0 && std::abs(di) < field.nx && std::abs(dj) < field.ny) discs.push_back({di, dj, f});
  }
  if (discs.empty()) return settle_window(0);
  const BandedRows<float>& clear = field.clear;
  const int nxi = field.nx, nyi = field.ny;
  constexpr int b = ClearanceField::block;
  auto cell_covered = [&](int i, int j) -> std::uint8_t {
    for (const Disc& d : discs) {
      const int gi = i + d.di, gj = j + d.dj;
      if (gi < 0 || gi >= nxi || gj < 0 || gj >= nyi) continue;
      if (clear.at(gi, gj) < d.limit) return 1;
    }
    return 0;
  };
  // A square of cells moved by a disc's (di, dj) lies within the two by two
  // squares from (bi + di / block, bj + dj / block), rounded down; its cells
  // all lie in the field for bi in ci0..ci1 (and bj in cj0..cj1).
  const int bnx = field.bnx, bny = field.bny;
  auto floor_div = [](int v) { return v >= 0 ? v / b : -((-v + b - 1) / b); };
  auto ceil_div = [&](int v) { return -floor_div(-v); };
  struct Shift {
    int ox, oy;          // in squares
    int ci0, ci1, cj0, cj1;  // the squares whose moved cells lie in the field
    float limit;
  };
  std::vector<Shift> shifts;
  int inside_i0 = 0, inside_i1 = bnx - 1, inside_j0 = 0, inside_j1 = bny - 1;
  for (const Disc& d : discs) {
    const Shift sh{floor_div(d.di), floor_div(d.dj), ceil_div(-d.di), floor_div(nxi - b - d.di),
                   ceil_div(-d.dj), floor_div(nyi - b - d.dj), d.limit};
    inside_i0 = std::max(inside_i0, sh.ci0);
    inside_i1 = std::min(inside_i1, sh.ci1);
    inside_j0 = std::max(inside_j0, sh.cj0);
    inside_j1 = std::min(inside_j1, sh.cj1);
    shifts.push_back(sh);
  }
  const std::size_t count = discs.size();
  // Per row of squares, each disc's squares (from column -1) and the
  // columns for which they exist.
  struct RowShift {
    const float* least;  // the row's least and largest values of the
    const float* most;   // groups at column bi + ox, less bi
    int lo, hi;          // bi for which bi + ox lies in -1 .. bnx - 1
    int c0, c1;          // bi whose moved cells all lie in the field
    float limit;
  };
  std::vector<RowShift> row(count);
  struct Near {
    int di, dj;  // the disc's cell from the cell tested
    float limit;
  };
  // Each disc's moved cell, and its limit, for the cell-by-cell look.
  std::vector<Near> disc_near(count);
  // The discs asked cell by cell for a square, by where they are kept.
  std::vector<const Near*> near(count);
  for (std::size_t m = 0; m < count; ++m)
    disc_near[m] = {discs[m].di, discs[m].dj, discs[m].limit};
  // Every cell looked at starts covered; open ones are cleared.
  settle_window(1);
  // Per row of two by two squares (from -1), the first and the last column
  // (from -1) whose least value lies below the largest limit: outside them no
  // disc's moved cells can fall below its limit, and the squares of cells
  // that only reach there are surely open, settled a stretch at a time.
  float top_limit = -std::numeric_limits<float>::infinity();
  for (const Disc& d : discs) top_limit = std::max(top_limit, d.limit);
  const int pairs_x = bnx + 1;
  std::vector<int> low_col(static_cast<std::size_t>(bny) + 1, pairs_x), high_col(static_cast<std::size_t>(bny) + 1, -1);
  for (int q = 0; q <= bny; ++q) {
    const float* pr = field.pair_min.row(q);
    int k = 0;
    while (k < pairs_x && !(pr[k] < top_limit)) ++k;
    if (k == pairs_x) continue;
    int e = pairs_x - 1;
    while (!(pr[e] < top_limit)) --e;
    low_col[static_cast<std::size_t>(q)] = k;
    high_col[static_cast<std::size_t>(q)] = e;
  }
  for (int bj = j0 / b; bj <= j1 / b; ++bj) {
    const int ya = std::max(j0, bj * b), yb = std::min(j1, bj * b + b - 1);
    // The squares bi whose moved squares may reach below a limit.
    int reach0 = std::numeric_limits<int>::max(), reach1 = std::numeric_limits<int>::min();
    for (const Shift& sh : shifts) {
      const int py = bj + sh.oy;
      if (py < -1 || py > bny - 1) continue;
      const std::size_t q = static_cast<std::size_t>(py + 1);
      if (low_col[q] > high_col[q]) continue;
      reach0 = std::min(reach0, low_col[q] - sh.ox - 1);
      reach1 = std::max(reach1, high_col[q] - sh.ox - 1);
    }
    const int first = i0 / b, last = i1 / b;
    int mid0 = std::max(first, reach0), mid1 = std::min(last, reach1);
    if (mid0 > mid1) mid0 = last + 1, mid1 = last;
    auto settle_open = [&](int c0, int c1) {
      if (c0 > c1) return;
      const int xa = std::max(i0, c0 * b), xb = std::min(i1, c1 * b + b - 1);
      for (int j = ya; j <= yb; ++j)
        std::memset(out.data() + static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(xa), 0,
                    static_cast<std::size_t>(xb - xa + 1));
    };
    settle_open(first, mid0 - 1);
    settle_open(mid1 + 1, last);
    if (mid0 > mid1) continue;
    auto set_row = [&](std::size_t m) {
      const Shift& sh = shifts[m];
      const int py = bj + sh.oy;
      RowShift& r = row[m];
      r.limit = sh.limit;
      if (py < -1 || py > bny - 1) {
        r.least = field.pair_min.row(0);
        r.most = field.pair_max.row(0);
        r.lo = r.c0 = 1;
        r.hi = r.c1 = 0;
        return;
      }
      r.least = field.pair_min.row(py + 1) + sh.ox + 1;
      r.most = field.pair_max.row(py + 1) + sh.ox + 1;
      r.lo = -1 - sh.ox;
      r.hi = bnx - 1 - sh.ox;
      const bool whole = bj >= sh.cj0 && bj <= sh.cj1;
      r.c0 = whole ? sh.ci0 : 1;
      r.c1 = whole ? sh.ci1 : 0;
    };
    // The other discs' squares are found at the first square of the row
    // that the largest disc leaves open, if any.
    set_row(0);
    bool row_set = count == 1;
    const bool inside_row = bj >= inside_j0 && bj <= inside_j1;
    // Most squares here are covered by the first and largest disc: asked
    // before anything else. A square it covers is no surely open one, since
    // its largest value is below the limit, so its flags stay set.
    const float* const largest_most = row[0].most;
    const int largest_c0 = std::max(mid0, row[0].c0), largest_c1 = std::min(mid1, row[0].c1);
    const float largest_limit = row[0].limit;
    const RowShift* const rows = row.data();
    for (int bi = mid0; bi <= mid1; ++bi) {
      if (bi >= largest_c0 && bi <= largest_c1 && largest_most[bi] < largest_limit) {
        // And the covered squares that follow.
#if defined(__SSE2__)
        // Four at a time while all four are covered.
        const __m128 top = _mm_set1_ps(largest_limit);
        while (bi + 4 <= largest_c1 &&
               _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(largest_most + bi + 1), top)) == 15)
          bi += 4;
#endif
        while (bi < largest_c1 && largest_most[bi + 1] < largest_limit) ++bi;
        continue;
      }
      if (!row_set) {
        for (std::size_t m = 1; m < count; ++m) set_row(m);
        row_set = true;
      }
      const int xa = std::max(i0, bi * b), xb = std::min(i1, bi * b + b - 1);
      // In a square whose cells every disc moves into the field, each
      // disc's squares exist and hold all its moved cells.
      const bool inside_square = inside_row && bi >= inside_i0 && bi <= inside_i1;
      // Surely open: no disc's moved cells fall below its limit.
      std::size_t failing = count;
      if (inside_square) {
        for (std::size_t m = 0; m < count; ++m)
          if (rows[m].least[bi] < rows[m].limit) {
            failing = m;
            break;
          }
      } else {
        for (std::size_t m = 0; m < count; ++m) {
          const RowShift& r = rows[m];
          if (bi >= r.lo && bi <= r.hi && r.least[bi] < r.limit) {
            failing = m;
            break;
          }
        }
      }
      if (failing == count) {
        for (int j = ya; j <= yb; ++j)
          std::memset(out.data() + static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(xa), 0,
                      static_cast<std::size_t>(xb - xa + 1));
        continue;
      }
      // Surely covered: one disc's moved cells all lie in the field and
      // below its limit, most likely the one that spoilt the open test. Only
      // a disc whose least value lies below its limit can, and those are
      // the ones the cells are tested with.
      auto covers = [&](const RowShift& r) { return bi >= r.c0 && bi <= r.c1 && r.most[bi] < r.limit; };
      if (inside_square ? rows[failing].most[bi] < rows[failing].limit : covers(rows[failing])) continue;
      const Near** const near_at = near.data();
      std::size_t near_count = 0;
      near_at[near_count++] = disc_near.data() + failing;
      // The other discs from the one after it on, round to the one before.
      auto ask = [&](std::size_t m) {
        const RowShift& r = rows[m];
        if (inside_square) {
          if (!(r.least[bi] < r.limit)) return false;
          if (r.most[bi] < r.limit) return true;
        } else {
          if (!(bi >= r.lo && bi <= r.hi && r.least[bi] < r.limit)) return false;
          if (covers(r)) return true;
        }
        near_at[near_count++] = disc_near.data() + m;
        return false;
      };
      bool covered = false;
      for (std::size_t m = failing + 1; m < count && !covered; ++m) covered = ask(m);
      for (std::size_t m = 0; m < failing && !covered; ++m) covered = ask(m);
      if (covered) continue;
      if (!inside_square) {
        for (int j = ya; j <= yb; ++j)
          for (int i = xa; i <= xb; ++i) out[static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(i)] = cell_covered(i, j);
        continue;
      }
      // Cell by cell, with only the discs that can cover some cell here,
      // the one that spoilt the open test first.
      const Near* const* const near_end = near_at + near_count;
#if defined(__SSE2__)
      // A whole row of a square, four cells at once: the flags of the near
      // discs (whose moved cells all lie in the field here) taken together
      // until all four cells are covered.
      if (xb - xa + 1 == b) {
        static_assert(ClearanceField::block == 4);
        for (int j = ya; j <= yb; ++j) {
          const std::size_t c = static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(xa);
          std::uint32_t m = 0;
          for (const Near* const* q = near_at; q != near_end && m != 15; ++q)
            m |= static_cast<std::uint32_t>(_mm_movemask_ps(
                _mm_cmplt_ps(_mm_loadu_ps(clear.row(j + (*q)->dj) + xa + (*q)->di), _mm_set1_ps((*q)->limit))));
          // One byte (0 or 1) per cell, the first cell lowest.
          static constexpr auto spread = [] {
            std::array<std::uint32_t, 16> t{};
            for (std::uint32_t k = 0; k < 16; ++k) t[k] = (k & 1u) | (k & 2u) << 7 | (k & 4u) << 14 | (k & 8u) << 21;
            return t;
          }();
          const std::uint32_t flags = spread[m];
          std::memcpy(out.data() + c, &flags, sizeof flags);
        }
        continue;
      }
#endif
      for (int j = ya; j <= yb; ++j)
        for (int i = xa; i <= xb; ++i) {
          const std::size_t c = static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(i);
          std::uint8_t hit = 0;
          for (const Near* const* q = near_at; q != near_end; ++q)
            if (clear.at(i + (*q)->di, j + (*q)->dj) < (*q)->limit) {
              hit = 1;
              break;
            }
          out[c] = hit;
        }
    }
  }
}

}  // namespace torvane::nest
