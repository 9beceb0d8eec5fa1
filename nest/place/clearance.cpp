#include "nest/place/clearance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "geometry/place.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/problem_cells.hpp"
#include "nest/problem/ring_point.hpp"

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
  std::vector<InteriorDisc> samples;
  for (int i = 0; i < disc_samples; ++i)
    for (int j = 0; j < disc_samples; ++j) {
      const P p{lo.x + (i + 0.5) / disc_samples * (hi.x - lo.x), lo.y + (j + 0.5) / disc_samples * (hi.y - lo.y)};
      if (point_position_in_ring(p.x, p.y, ring) != ring_inside) continue;
      double d2 = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k + 1 < ring.size(); ++k) d2 = std::min(d2, segment_distance2(p, ring[k], ring[k + 1]));
      const double d = std::sqrt(d2);
      if (d > 0.0 && std::isfinite(d)) samples.push_back({p, d});
    }
  std::stable_sort(samples.begin(), samples.end(),
                   [](const InteriorDisc& a, const InteriorDisc& b) { return a.r > b.r; });
  PartDiscs out;
  auto dist2 = [](const InteriorDisc& a, const InteriorDisc& b) {
    const double dx = a.c.x - b.c.x, dy = a.c.y - b.c.y;
    return dx * dx + dy * dy;
  };
  for (const InteriorDisc& s : samples) {
    if (out.moving.size() == max_moving_discs || s.r < least_moving_share * samples.front().r) break;
    if (std::none_of(out.moving.begin(), out.moving.end(),
                     [&](const InteriorDisc& d) { return dist2(s, d) < d.r * d.r; }))
      out.moving.push_back(s);
  }
  for (const InteriorDisc& s : samples) {
    if (out.cover.size() == max_cover_discs) break;
    // A disc within one already taken adds nothing.
    if (std::none_of(out.cover.begin(), out.cover.end(), [&](const InteriorDisc& d) {
          return d.r >= s.r && dist2(s, d) <= (d.r - s.r) * (d.r - s.r);
        }))
      out.cover.push_back(s);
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

int grid_cell(double v, double origin, double step, int n) {
  const double c = std::floor((v - origin) / step);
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
    f->clear.assign(static_cast<std::size_t>(f->nx) * static_cast<std::size_t>(f->ny),
                    std::numeric_limits<float>::infinity());
    field = std::move(f);
  }
  if (field->applied >= placed.size()) return;
  if (field.use_count() > 1) field = std::make_shared<ClearanceField>(*field);
  ClearanceField& f = *field;
  // A cell farther than every moving disc's radius from a placed disc is
  // never covered by that disc: it need not learn its distance.
  const double reach = std::min(field_reach, largest_disc(problem));
  for (std::uint64_t e = f.applied; e < placed.size(); ++e) {
    const PlacedPart& r = placed[e];
    const auto cs = geometry::rotation_cos_sin(problem.parts.at(r.part).orientations.at(r.orientation).angle_deg);
    for (const InteriorDisc& d : part_discs(problem, r.part).cover) {
      const P c{r.x + d.c.x * cs.cos - d.c.y * cs.sin, r.y + d.c.x * cs.sin + d.c.y * cs.cos};
      const double grow = reach + d.r, grow2 = grow * grow;
      const int j0 = std::max(0, grid_cell(c.y - grow, f.origin.y, f.step, f.ny));
      const int j1 = std::min(f.ny - 1, grid_cell(c.y + grow, f.origin.y, f.step, f.ny));
      for (int j = j0; j <= j1; ++j) {
        const double dy = f.origin.y + (j + 0.5) * f.step - c.y;
        // Only the cells within `grow` of the centre: the others lie beyond
        // every moving disc's reach of this disc.
        if (!(dy * dy < grow2)) continue;
        const double half = std::sqrt(grow2 - dy * dy);
        const int i0 = std::max(0, grid_cell(c.x - half - 0.5 * f.step, f.origin.x, f.step, f.nx));
        const int i1 = std::min(f.nx - 1, grid_cell(c.x + half - 0.5 * f.step, f.origin.x, f.step, f.nx));
        float* row = f.clear.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(f.nx);
        for (int i = i0; i <= i1; ++i) {
          // A cell inside a placed disc is covered for every moving disc:
          // how deep it lies does not matter.
          if (row[i] < 0.0f) continue;
          const double dx = f.origin.x + (i + 0.5) * f.step - c.x;
          // Nothing to learn unless the cell is nearer than it knows.
          const double bound = row[i] + d.r;
          const double d2 = dx * dx + dy * dy;
          if (d2 >= bound * bound) continue;
          const float v = static_cast<float>(std::sqrt(d2) - d.r);
          if (v < row[i]) row[i] = v;
        }
      }
    }
  }
  f.applied = placed.size();
}

std::vector<std::uint8_t> covered_positions(const ClearanceField& field, std::span<const InteriorDisc> moving,
                                            int i0, int j0, int i1, int j1) {
  std::vector<std::uint8_t> out(field.clear.size(), 0);
  if (moving.empty()) return out;
  const double s = field.step, half_diagonal = s * std::numbers::sqrt2 / 2;
  const std::size_t nx = static_cast<std::size_t>(field.nx);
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
  const bool first_open = discs.empty() || discs[0].di != 0 || discs[0].dj != 0;  // the first disc's limit is not positive
  struct Row {
    std::ptrdiff_t base;  // of cell i's other centre, less i
    int a0, a1;           // the cells whose other centre lies in the field
    float limit;
  };
  std::vector<Row> rows(discs.size());
  const float* clear = field.clear.data();
  for (int j = j0; j <= j1; ++j) {
    std::size_t n = 0;
    for (std::size_t m = first_open ? 0 : 1; m < discs.size(); ++m) {
      const Disc& d = discs[m];
      const int gj = j + d.dj;
      if (gj < 0 || gj >= field.ny) continue;
      rows[n++] = {static_cast<std::ptrdiff_t>(gj) * static_cast<std::ptrdiff_t>(nx) + d.di, std::max(i0, -d.di),
                   std::min(i1, field.nx - 1 - d.di), d.limit};
    }
    std::uint8_t* flags = out.data() + static_cast<std::size_t>(j) * nx;
    const float* own = clear + static_cast<std::size_t>(j) * nx;
    const float own_limit = first_open ? -std::numeric_limits<float>::infinity() : discs[0].limit;
    for (int i = i0; i <= i1; ++i) {
      if (own[i] < own_limit) {
        flags[i] = 1;
        continue;
      }
      for (std::size_t k = 0; k < n; ++k) {
        const Row& r = rows[k];
        if (i >= r.a0 && i <= r.a1 && clear[r.base + i] < r.limit) {
          flags[i] = 1;
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace torvane::nest
