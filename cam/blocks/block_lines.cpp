/*
 * Cuts a block line by line and supplies the torch primitives for building cut paths. Each
 * interior line gets its own pierce, lead-in and run-out, horizontals first, then verticals; the
 * outline, which parts the block from the sheet, comes last. One BlockCutState runs through all of
 * it: start_cut_at sets the position and lights the torch, and cut_line_to cuts on from there, so
 * a start has to come before the first cut.
 */
#include "cam/blocks/block_lines.hpp"

#include <cmath>

#include "cam/offset/plane.hpp"
#include "cam/offset/walks.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

namespace {

// One interior line in cutting order: the pierce point outside the block,
// the entry on the near outer edge line, the exit on the far one, and the
// point `ext` past the far edge line (the direction of the run-out).
struct BlockLine {
  P p0, p1, p2, p3;
};

// Swapping the ends turns the run-out point into the pierce point, which works because both lie
// `ext` outside the block.
BlockLine reversed(const BlockLine& l) { return {l.p3, l.p2, l.p1, l.p0}; }

void cut_block_line(BlockCutState& state, const BlockLine& line, const CutSettings& s, const LeadObstacles& obstacles,
                    bool& too_close) {
  const double w = s.cut_width_mm;
  start_cut_at(state, line.p0);
  too_close = segment_too_close(obstacles, line.p0, line.p1, w) || too_close;
  cut_line_to(state, line.p1, CutKind::LeadIn, s.feed_mm_min);
  cut_line_to(state, line.p2, CutKind::Profile, s.feed_mm_min);
  const P dir = unit_or_zero(line.p3 - line.p2);
  // The run-out stops half a cut width past the edge; p3 only gives its direction. With w = 2 and
  // the far edge at x = 100 the torch stops at 101.
  cut_line_to(state, {line.p2.x + (w / 2) * dir.x, line.p2.y + (w / 2) * dir.y}, CutKind::Overcut, s.feed_mm_min);
  state.ops.emplace_back(TorchOff{});
  state.torch_on = false;
}

// A start of the outline: the pierce point outside, whether its side is
// tight, and the point on the outer edge line the lead-in reaches.
struct OutlineStart {
  P outside;
  bool tight = false;
  P edge;
};

}  // namespace

void start_cut_at(BlockCutState& state, P point) {
  if (state.torch_on) state.ops.emplace_back(TorchOff{});
  state.ops.emplace_back(Rapid{point});
  state.ops.emplace_back(Pierce{point, state.source});
  state.position = point;
  if (!state.first_pierce) state.first_pierce = point;
  state.torch_on = true;
}

void cut_line_to(BlockCutState& state, P to, CutKind kind, double feed_mm_min) {
  // A dropped cut leaves the position alone, so a string of tiny moves is still cut once it strays
  // further than the limit.
  if (same_block_point(state.position, to)) return;
  state.ops.emplace_back(Cut{Line{to}, feed_mm_min, kind});
  state.position = to;
}

bool segment_too_close(const LeadObstacles& obstacles, P from, P to, double w) {
  const double length = distance(from, to);
  const double steps = std::ceil(length / 0.05);
  // A length of 0.12 gives 3 steps of 0.04, and `to` makes the fourth point. Zero and NaN lengths
  // fall to one step, and the cap bounds the memory for huge ones.
  const std::size_t n = steps >= 1 ? static_cast<std::size_t>(std::min(steps, 1e7)) : 1;
  std::vector<P> points;
  points.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    points.push_back({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  points.push_back(to);
  // For w = 2 the limit is 0.9999, so a clearance of exactly half the cut width passes.
  return lead_clearance(obstacles, points, 0.025 + w / 2) < w / 2 - 0.0001;
}

double block_pierce_reach(const CutSettings& settings) {
  // A lead-in of 3 with a cut width of 2 gives a reach of 4.
  return std::fmax(settings.lead_in.length_mm, 2.0 * settings.cut_width_mm);
}

BlockPath cut_block_line_by_line(const geometry::GridBlock& block, const CutSettings& settings,
                                 const PierceSource& source, const LeadObstacles& obstacles, P reference) {
  const std::vector<double> xs = geometry::block_column_edges_x(block);
  const std::vector<double> ys = geometry::block_row_edges_y(block);
  const std::size_t cols = block.cols, rows = block.rows;
  const double w = settings.cut_width_mm;
  const double ext = block_pierce_reach(settings);
  const BlockEdgeRoom tight =
      block_edge_room_flags(block, ext, obstacles.sheet, 2.5 * w - 0.00001, RoomMode::free_roomiest);
  const double x0 = xs.front(), x1 = xs.back(), y0 = ys.front(), y1 = ys.back();

  BlockCutState state;
  state.source = source;
  state.position = reference;
  bool too_close = false;

  // Horizontal lines, bottom to top.
  std::optional<P> last_line_end;  // p3 of the last horizontal line
  for (std::size_t j = 1, k = 0; j < rows; ++j, ++k) {
    const double y = ys[j];
    BlockLine line{{x0 - ext, y}, {x0, y}, {x1, y}, {x1 + ext, y}};
    // Runs alternate so that the next pierce lies on the side where the last run ended. If only
    // one of the two sides is tight, every pierce goes to the other, and the tight side sees just
    // the short run-out.
    bool right_to_left = k % 2 == 1;
    if (tight.left && !tight.right) right_to_left = true;
    if (tight.right && !tight.left) right_to_left = false;
    if (right_to_left) line = reversed(line);
    cut_block_line(state, line, settings, obstacles, too_close);
    last_line_end = line.p3;
  }

  // Vertical lines.
  if (cols > 1) {
    const P ref = last_line_end.value_or(reference);
    std::vector<std::size_t> order;
    // Starts with the vertical nearest to where the horizontals ended: with 4 columns and that end
    // on the right, the order is 3, 2, 1.
    const bool from_right = ref.x > (x0 + x1) / 2 && cols - 1 >= 2;
    for (std::size_t n = 1; n < cols; ++n) order.push_back(from_right ? cols - n : n);
    const double middle = (y0 + y1) / 2;
    std::optional<P> previous_p3;
    for (std::size_t i : order) {
      const double x = xs[i];
      const BlockLine up{{x, y0 - ext}, {x, y0}, {x, y1}, {x, y1 + ext}};
      bool top_down = false;
      if (tight.bottom && !tight.top) {
        top_down = true;
      } else if (tight.top && !tight.bottom) {
        top_down = false;
      } else if (!previous_p3) {
        // With no earlier vertical the nearer end is pierced; an exact tie goes bottom up.
        top_down = !(distance(up.p0, ref) <= distance(up.p3, ref));
      } else {
        top_down = previous_p3->y >= middle;
      }
      const BlockLine line = top_down ? reversed(up) : up;
      cut_block_line(state, line, settings, obstacles, too_close);
      previous_p3 = line.p3;
    }
  }

  // The outline, from the free candidate nearest the head.
  std::vector<OutlineStart> starts;
  for (std::size_t i = 0; i < cols; ++i) {
    const double m = (xs[i] + xs[i + 1]) / 2;
    starts.push_back({{m, y0 - ext}, tight.bottom, {m, y0}});
    starts.push_back({{m, y1 + ext}, tight.top, {m, y1}});
  }
  for (std::size_t j = 0; j < rows; ++j) {
    const double m = (ys[j] + ys[j + 1]) / 2;
    starts.push_back({{x0 - ext, m}, tight.left, {x0, m}});
    starts.push_back({{x1 + ext, m}, tight.right, {x1, m}});
  }
  if (!starts.empty()) {
    const OutlineStart* best = &starts.front();
    for (const OutlineStart& c : starts) {
      // A free start beats a tight one however far away it is; distance decides only between
      // starts of the same tightness.
      if (c.tight != best->tight) {
        if (!c.tight) best = &c;
        continue;
      }
      if (squared_distance(state.position, c.outside) < squared_distance(state.position, best->outside)) best = &c;
    }
    const OutlineStart chosen = *best;
    start_cut_at(state, chosen.outside);
    too_close = segment_too_close(obstacles, chosen.outside, chosen.edge, w) || too_close;
    cut_line_to(state, chosen.edge, CutKind::LeadIn, settings.feed_mm_min);
    const kernel::Pline rect{{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}, true};
    const kernel::Pline oriented = cut_loop_copy(rect, settings.cut_direction);
    // The loop is turned to begin where the lead-in ends, so the first profile cut carries
    // straight on from the head's position.
    const kernel::Pline outline = kernel::pline_starting_at(oriented, chosen.edge).value_or(oriented);
    for (const Seg& seg : pline_to_segs(outline)) cut_line_to(state, seg_to(seg), CutKind::Profile, settings.feed_mm_min);
    for (const Seg& seg : pline_head_segs(outline, settings.overcut_mm))
      cut_line_to(state, seg_to(seg), CutKind::Overcut, settings.feed_mm_min);
    if (state.torch_on) {
      state.ops.emplace_back(TorchOff{});
      state.torch_on = false;
    }
  }

  BlockPath path;
  path.start = state.first_pierce.value_or(reference);
  path.end = state.position;
  path.too_close = too_close;
  path.ops = std::move(state.ops);
  return path;
}

}  // namespace torvane::cam
