/*
 * Finds grids of equal rectangles separated by one gap, and recognises polylines that are
 * rectangles, upright or turned. Detection compares the boxes in pairs, joins matching neighbours
 * into groups and fits a regular grid to each group. Groups that fail the fit produce no block,
 * and their pairs stay in the touching list, while pairs inside a finished block are removed from
 * it. The fit uses the same edge functions that callers get, so a returned block has been measured
 * against its own grid lines. The rectangle tests are separate: the turned case rotates the
 * outline and hands it to the upright test.
 */
#include "geometry/block.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/part.hpp"
#include "geometry/place.hpp"

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Rect;

// Equal lengths and positions of blocks.
constexpr double length_eps = 0.01;
// Slack of a member against its grid cell and the grid lines.
constexpr double cell_eps = 0.02;

double width(const Rect& r) { return r.max.x - r.min.x; }
double height(const Rect& r) { return r.max.y - r.min.y; }

// An index past the end of the list counts as not joinable, so the list may be shorter than the
// parts.
bool flag_of(const std::vector<bool>& joinable, std::size_t i) {
  return i < joinable.size() && joinable[i];
}

// Disjoint sets over part indices, one array of parents.
class PartSets {
 public:
  explicit PartSets(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
  }
  // Path halving: each visited entry is pointed at its grandparent.
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t i, std::size_t j) {
    const std::size_t ri = find(i);
    const std::size_t rj = find(j);
    // The second part's root becomes the root of both. Which one wins does not matter, as
    // collect_groups orders groups by member index.
    if (ri != rj) parent_[ri] = rj;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Step 1 for one pair: whether it faces across the gap, and whether it joins.
struct PairRelation {
  bool touching = false;
  bool joins = false;
};

// Boxes touch when the distance between facing edges equals the gap and they overlap along those
// edges. With gap 2, x ranges 0 to 10 and 12 to 22 face each other, but boxes that meet only
// diagonally do not. To join they must also have equal size and aligned lower or left edges.
PairRelation relate(const Rect& a, const Rect& b, double gap) {
  const double wa = width(a), ha = height(a), wb = width(b), hb = height(b);
  const bool same_size = std::abs(wa - wb) <= length_eps && std::abs(ha - hb) <= length_eps;
  const bool side_by_side =
      (std::abs(b.min.x - a.max.x - gap) <= length_eps ||
       std::abs(a.min.x - b.max.x - gap) <= length_eps) &&
      std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y) > length_eps;
  const bool stacked =
      (std::abs(b.min.y - a.max.y - gap) <= length_eps ||
       std::abs(a.min.y - b.max.y - gap) <= length_eps) &&
      std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x) > length_eps;
  if (!side_by_side && !stacked) return {};
  PairRelation rel{true, false};
  if (side_by_side && std::abs(a.min.y - b.min.y) <= length_eps) {
    rel.joins = same_size;
  } else {
    rel.joins = stacked && std::abs(a.min.x - b.min.x) <= length_eps && same_size;
  }
  return rel;
}

// Groups of joined parts in the order of their smallest index, members
// ascending; single parts dropped.
std::vector<std::vector<std::size_t>> collect_groups(
    PartSets& sets, std::span<const std::optional<Rect>> rectangles,
    const std::vector<bool>& joinable) {
  const std::size_t n = rectangles.size();
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::size_t> group_of_root(n, n);  // n: no group yet
  for (std::size_t i = 0; i < n; ++i) {
    // Parts without a rectangle or not joinable were never joined with another, so leaving them
    // out splits no group.
    if (!rectangles[i] || !flag_of(joinable, i)) continue;
    const std::size_t root = sets.find(i);
    if (group_of_root[root] == n) {
      group_of_root[root] = groups.size();
      groups.emplace_back();
    }
    groups[group_of_root[root]].push_back(i);
  }
  std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
  return groups;
}

// Steps 5 to 10 for one group: the block, or nothing when the group is no grid.
std::optional<GridBlock> fit_block(const std::vector<std::size_t>& members,
                                   std::span<const std::optional<Rect>> rectangles, double gap) {
  const std::size_t m = members.size();
  const auto rect = [&](std::size_t i) -> const Rect& { return *rectangles[i]; };

  double sum_w = 0.0, sum_h = 0.0;
  // This corner is only a provisional origin for finding rows and columns; the final one is
  // averaged below.
  P o{rect(members[0]).min.x, rect(members[0]).min.y};
  for (std::size_t i : members) {
    sum_w += width(rect(i));
    sum_h += height(rect(i));
    o.x = std::min(o.x, rect(i).min.x);
    o.y = std::min(o.y, rect(i).min.y);
  }
  GridBlock block;
  block.gap = gap;
  // The cell is the mean size of the members.
  block.cell_w = sum_w / static_cast<double>(m);
  block.cell_h = sum_h / static_cast<double>(m);
  const double pitch_x = block.cell_w + gap;
  const double pitch_y = block.cell_h + gap;

  struct Cell {
    std::size_t row, col;
  };
  std::vector<Cell> cell_of(m);
  std::size_t max_row = 0, max_col = 0;
  for (std::size_t k = 0; k < m; ++k) {
    const Rect& r = rect(members[k]);
    // The position in pitches is rounded to a cell index. With cells of 100 and gap 2 the pitch is
    // 102, so an offset of 204.01 gives column 2.
    const double gx = (r.min.x - o.x) / pitch_x;
    const double gy = (r.min.y - o.y) / pitch_y;
    const double col = std::round(gx);
    const double row = std::round(gy);
    // Pairs were compared only with their neighbours, so small differences can add up along a row.
    // Here each member is held against the mean size and the whole grid; multiplying by the pitch
    // turns the rounding error back into a length.
    if (std::abs(width(r) - block.cell_w) > length_eps ||
        std::abs(height(r) - block.cell_h) > length_eps ||
        std::abs(gx - col) * pitch_x > cell_eps || std::abs(gy - row) * pitch_y > cell_eps) {
      return std::nullopt;
    }
    // A cell outside an m x m grid could never fill rows x cols = m cells;
    // refusing it here also keeps NaN (a zero pitch) and negative pitches out.
    if (!(col >= 0.0 && row >= 0.0 && col < static_cast<double>(m) && row < static_cast<double>(m))) {
      return std::nullopt;
    }
    cell_of[k] = {static_cast<std::size_t>(row), static_cast<std::size_t>(col)};
    max_row = std::max(max_row, cell_of[k].row);
    max_col = std::max(max_col, cell_of[k].col);
  }
  block.rows = max_row + 1;
  block.cols = max_col + 1;
  // Three parts in an L span 2 rows and 2 columns, and 4 cells for 3 members is no full grid.
  if (block.rows * block.cols != m) return std::nullopt;

  constexpr std::size_t empty = static_cast<std::size_t>(-1);
  // Cells are stored row by row, from the lowest row up and left to right, holding the part
  // indices of the caller's list.
  block.cells.assign(m, empty);
  for (std::size_t k = 0; k < m; ++k) {
    block.cells[cell_of[k].row * block.cols + cell_of[k].col] = members[k];
  }
  // The count can match while two members share a cell; then another cell is left empty, and the
  // group is refused.
  if (std::ranges::find(block.cells, empty) != block.cells.end()) return std::nullopt;

  double sum_x = 0.0, sum_y = 0.0;
  for (std::size_t row = 0; row < block.rows; ++row) {
    for (std::size_t col = 0; col < block.cols; ++col) {
      const Rect& r = rect(block.cells[row * block.cols + col]);
      // Moving each corner back by its column and row gives one estimate of the origin per member.
      // Their mean spreads small errors instead of trusting the lowest corner.
      sum_x += r.min.x - static_cast<double>(col) * pitch_x;
      sum_y += r.min.y - static_cast<double>(row) * pitch_y;
    }
  }
  block.origin_x = sum_x / static_cast<double>(m);
  block.origin_y = sum_y / static_cast<double>(m);

  const std::vector<double> xs = block_column_edges_x(block);
  const std::vector<double> ys = block_row_edges_y(block);
  const double half = gap / 2.0;
  // The averaged origin and cell can move the lines, so the edges are checked once more. A
  // member's edge, moved out by half the gap, must meet the line on its side.
  for (std::size_t row = 0; row < block.rows; ++row) {
    for (std::size_t col = 0; col < block.cols; ++col) {
      const Rect& r = rect(block.cells[row * block.cols + col]);
      if (std::abs(r.min.x - half - xs[col]) > cell_eps ||
          std::abs(r.max.x + half - xs[col + 1]) > cell_eps ||
          std::abs(r.min.y - half - ys[row]) > cell_eps ||
          std::abs(r.max.y + half - ys[row + 1]) > cell_eps) {
        return std::nullopt;
      }
    }
  }
  return block;
}

// Lines run through the middle of the gaps, with the outer ones half a gap outside the cells.
// Origin 0, cell 100, gap 2 and count 2 give -1, 101 and 203, one line more than there are cells.
std::vector<double> grid_lines(double origin, double cell, double gap, std::size_t count) {
  std::vector<double> lines;
  lines.reserve(count + 1);
  for (std::size_t k = 0; k <= count; ++k) {
    lines.push_back(origin - gap / 2.0 + static_cast<double>(k) * (cell + gap));
  }
  return lines;
}

bool near(P a, P b) { return std::hypot(a.x - b.x, a.y - b.y) <= length_eps; }

bool straight_within(const kernel::Pline& pl) {
  const std::size_t segs = kernel::pline_segment_count(pl);
  for (std::size_t i = 0; i < segs; ++i) {
    const kernel::PlineVertex& v = pl.vertices[i];
    const kernel::PlineVertex& w = pl.vertices[kernel::pline_segment_end(pl, i)];
    const double chord = std::hypot(w.x - v.x, w.y - v.y);
    // Half the chord times the bulge is the height of the arc over its chord. A chord of 100 with
    // bulge 0.001 rises 0.05 and is too curved, while flatter arcs pass as straight.
    if (chord * std::abs(v.bulge) / 2.0 > length_eps) return false;
  }
  return true;
}

// Closed, at least 4 vertices, a box wider and taller than 0.01.
std::optional<Rect> rectangle_candidate_box(const kernel::Pline& pl) {
  if (!pl.closed || pl.vertices.size() < 4) return std::nullopt;
  const auto box = kernel::pline_extents(pl);
  // The negated comparisons also refuse a box with a NaN size.
  if (!box || !(width(*box) > length_eps) || !(height(*box) > length_eps)) return std::nullopt;
  return box;
}

}  // namespace

PartGrids detect_part_grids(std::span<const std::optional<Rect>> rectangles,
                            const std::vector<bool>& joinable, double gap) {
  const std::size_t n = rectangles.size();
  PartGrids result;
  PartSets sets(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!rectangles[i]) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!rectangles[j]) continue;
      const PairRelation rel = relate(*rectangles[i], *rectangles[j], gap);
      if (!rel.touching) continue;
      // Touching pairs are recorded whether or not the parts may join, with the lower index first.
      result.touching.emplace_back(i, j);
      if (rel.joins && flag_of(joinable, i) && flag_of(joinable, j)) sets.join(i, j);
    }
  }

  for (const auto& group : collect_groups(sets, rectangles, joinable)) {
    if (auto block = fit_block(group, rectangles, gap)) result.blocks.push_back(std::move(*block));
  }
  if (result.blocks.empty()) return result;

  // The first block holding each part, so a pair inside one block is dropped.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> first_block(n, none);
  // The loop runs down to block 0, so the lowest block number is written last and stays.
  for (std::size_t b = result.blocks.size(); b-- > 0;) {
    for (std::size_t i : result.blocks[b].cells) first_block[i] = b;
  }
  std::erase_if(result.touching, [&](const auto& pair) {
    // Pairs between two blocks, or between a block and a loose part, are kept.
    return first_block[pair.first] != none && first_block[pair.first] == first_block[pair.second];
  });
  return result;
}

std::vector<double> block_column_edges_x(const GridBlock& block) {
  return grid_lines(block.origin_x, block.cell_w, block.gap, block.cols);
}

std::vector<double> block_row_edges_y(const GridBlock& block) {
  return grid_lines(block.origin_y, block.cell_h, block.gap, block.rows);
}

std::optional<Rect> pline_as_axis_rect(const kernel::Pline& pl) {
  const auto box = rectangle_candidate_box(pl);
  if (!box || !straight_within(pl)) return std::nullopt;
  const Rect& b = *box;
  const auto on = [](double a, double b) { return std::abs(a - b) <= length_eps; };
  const std::size_t segs = kernel::pline_segment_count(pl);
  for (std::size_t i = 0; i < segs; ++i) {
    const kernel::PlineVertex& v = pl.vertices[i];
    const kernel::PlineVertex& w = pl.vertices[kernel::pline_segment_end(pl, i)];
    // Both ends must lie on the same side of the box. Extra vertices along a side are allowed, but
    // a notch or a slanted edge is refused.
    const bool on_side = (on(v.x, b.min.x) && on(w.x, b.min.x)) ||
                         (on(v.x, b.max.x) && on(w.x, b.max.x)) ||
                         (on(v.y, b.min.y) && on(w.y, b.min.y)) ||
                         (on(v.y, b.max.y) && on(w.y, b.max.y));
    if (!on_side) return std::nullopt;
  }
  const P corners[4] = {b.min, {b.max.x, b.min.y}, b.max, {b.min.x, b.max.y}};
  // A vertex is needed near each corner of the box, which refuses outlines with cut corners.
  for (const P& corner : corners) {
    const bool has_vertex = std::ranges::any_of(
        pl.vertices, [&](const kernel::PlineVertex& v) { return near(kernel::vertex_point(v), corner); });
    if (!has_vertex) return std::nullopt;
  }
  const double w = width(b), h = height(b);
  // An outline can visit all four corners along three sides and return the same way, passing the
  // tests above with no area. The tolerance is a strip 0.01 wide around the box: 3 square units
  // for 100 by 50. The absolute area accepts either direction of travel.
  if (!(std::abs(std::abs(kernel::pline_signed_area(pl)) - w * h) <= 0.02 * (w + h))) {
    return std::nullopt;
  }
  return b;
}

// The rectangle returned is the outline's box after turning it by the returned angle about the
// centre of its original box. An upright rectangle is found first and gets angle 0.
std::optional<RotatedRect> pline_as_rotated_rect(const kernel::Pline& pl) {
  if (auto rect = pline_as_axis_rect(pl)) return RotatedRect{*rect, 0.0};
  const auto box = rectangle_candidate_box(pl);
  if (!box || !straight_within(pl)) return std::nullopt;

  std::vector<P> points;
  points.reserve(pl.vertices.size());
  for (const kernel::PlineVertex& v : pl.vertices) points.push_back(kernel::vertex_point(v));
  const std::vector<P> hull = kernel::convex_hull_points(points);
  if (hull.size() < 4) return std::nullopt;

  const P centre{(box->min.x + box->max.x) / 2.0, (box->min.y + box->max.y) / 2.0};
  std::vector<double> tried;
  for (std::size_t k = 0; k < hull.size(); ++k) {
    const P a = hull[k];
    const P b = hull[(k + 1) % hull.size()];
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Very short hull edges give no dependable direction.
    if (!(std::hypot(dx, dy) > length_eps)) continue;
    // This is the turn that brings the edge onto an axis, reduced to 0 up to 90 degrees. An edge
    // at 30 degrees gives -30 and then 60, which makes it vertical; its neighbour at 120 gives 60
    // as well.
    double t = std::fmod(-std::atan2(dy, dx) * (180.0 / std::numbers::pi), 90.0);
    if (t < 0.0) t += 90.0;
    const bool seen = std::ranges::any_of(tried, [&](double u) {
      const double d = std::abs(t - u);
      // Angles near 0 and near 90 put the edges on the same axes, so 0.001 and 89.999 count as
      // one. A rectangle's four edges thus need a single trial.
      return d <= length_eps || 90.0 - d <= length_eps;
    });
    if (seen) continue;
    tried.push_back(t);
    const Placement turn{centre.x, centre.y, t, false, 0};
    if (auto rect = pline_as_axis_rect(place_polyline(turn, centre, pl))) {
      return RotatedRect{*rect, t};
    }
  }
  return std::nullopt;
}

}  // namespace torvane::geometry
