/*
 * Lowers the feed near sharp joints and around tight arcs by splitting cuts into slow and
 * full-speed pieces. A first pass records the position before every op and flags which ends of
 * which cuts are to be slow; a second emits the new list. Flags and positions are indexed by the
 * input ops, so nothing is split until all flagging is done. Ops other than flagged cuts are
 * copied unchanged.
 */
#include "cam/order/corner_slowdown.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>

#include "cam/offset/arc_sweep.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"

namespace torvane::cam {

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

bool is_cut_of(const ToolpathOp& op, bool overcut_too) {
  const auto* c = std::get_if<Cut>(&op);
  return c && (c->kind == CutKind::Profile || (overcut_too && c->kind == CutKind::Overcut));
}

// Direction of travel on an arc at a point with radius vector r.
P arc_tangent(P r, bool ccw) { return unit_or_zero(ccw ? P{-r.y, r.x} : P{r.y, -r.x}); }

P direction_at_end(P from, const Seg& seg) {
  if (const auto* a = std::get_if<Arc>(&seg)) return arc_tangent(a->to - a->center, a->ccw);
  return unit_or_zero(seg_to(seg) - from);
}

P direction_at_start(P from, const Seg& seg) {
  if (const auto* a = std::get_if<Arc>(&seg)) return arc_tangent(from - a->center, a->ccw);
  return unit_or_zero(seg_to(seg) - from);
}

// Which ends of a cut get a slow stretch; several joints may set the same flag, and none clears
// it.
struct SlowFlags {
  bool start = false;
  bool end = false;
};

// The joints and tight arcs of the run in [first, last).
void flag_run(std::span<const ToolpathOp> ops, std::span<const P> before, std::size_t first,
              std::size_t last, const core::CornerSlowdown& cs, double tight_r,
              std::vector<SlowFlags>& flags) {
  const std::vector<std::size_t> cuts = profile_cut_indices(ops, first, last);
  std::vector<std::pair<std::size_t, std::size_t>> joints = consecutive_index_pairs(cuts);
  const std::vector<std::size_t> profiles = profile_only_indices(cuts, ops);
  // The closing joint links the last profile cut to the first, leaving out overcut, which would
  // otherwise take the place of the last one. A single profile cut has no partner to join.
  if (profiles.size() >= 2) joints.emplace_back(profiles.back(), profiles.front());

  for (const auto& [earlier, later] : joints) {
    const Seg& e = std::get<Cut>(ops[earlier]).seg;
    const Seg& l = std::get<Cut>(ops[later]).seg;
    const P end = seg_to(e);
    const P start = before[later];
    const double dx = start.x - end.x;
    const double dy = start.y - end.y;
    // The ends must meet within 0.025, which drops the closing pair of a run that does not close.
    if (!(dx * dx + dy * dy <= 0.025 * 0.025)) continue;
    const P d0 = direction_at_end(before[earlier], e);
    const P d1 = direction_at_start(start, l);
    // Rounding can push the dot product just past 1, where acos would give NaN. Directions (1, 0)
    // and (0, 1) give dot 0 and a turn of 90°.
    const double dot = std::clamp(d0.x * d1.x + d0.y * d1.y, -1.0, 1.0);
    if (std::acos(dot) * degrees_per_radian > cs.angle_deg) {
      flags[earlier].end = true;
      flags[later].start = true;
    }
  }

  // The joints by the cut that ends them (later) and the one that starts them.
  std::unordered_multimap<std::size_t, std::size_t> joints_ending_at, joints_starting_at;
  for (const auto& [earlier, later] : joints) {
    // One cut can start two joints, hence the multimaps: with profile cuts 5, 6, 7 and overcut 8,
    // cut 7 leads to both 8 and 5.
    joints_ending_at.emplace(later, earlier);
    joints_starting_at.emplace(earlier, later);
  }
  for (const std::size_t i : cuts) {
    const auto* a = std::get_if<Arc>(&std::get<Cut>(ops[i]).seg);
    if (!a) continue;
    const P from = before[i];
    const double radius = std::hypot(from.x - a->center.x, from.y - a->center.y);
    const double sweep_deg = std::fabs(arc_sweep_angle(from, a->to, a->center, a->ccw)) * degrees_per_radian;
    // A tight arc must also sweep more than the corner angle. It then slows at both ends, as do
    // the facing ends of its neighbours, even where the tangents line up.
    if (!(radius <= tight_r) || !(sweep_deg > cs.angle_deg)) continue;
    flags[i].start = true;
    flags[i].end = true;
    for (auto [it, end] = joints_ending_at.equal_range(i); it != end; ++it) flags[it->second].end = true;
    for (auto [it, end] = joints_starting_at.equal_range(i); it != end; ++it) flags[it->second].start = true;
  }
}

// The point `len` further along the segment from `at`.
P advance(P at, const Seg& seg, double len) {
  if (const auto* a = std::get_if<Arc>(&seg)) {
    const P r = at - a->center;
    const double radius = std::hypot(r.x, r.y);
    // Arc length over radius is the angle: 5 along a radius of 10 turns 0.5 rad, negative when
    // clockwise. A zero radius leaves the point in place.
    const double turn = (a->ccw ? 1.0 : -1.0) * (radius > 0.0 ? len / radius : 0.0);
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    return {a->center.x + (r.x * c - r.y * s), a->center.y + (r.y * c + r.x * s)};
  }
  const P d = unit_or_zero(seg_to(seg) - at);
  return at + len * d;
}

Seg ending_at(const Seg& seg, P to) {
  if (const auto* a = std::get_if<Arc>(&seg)) return Arc{to, a->center, a->ccw};
  return Line{to};
}

void emit_slowed(const Cut& cut, P from, SlowFlags f, const core::CornerSlowdown& cs,
                 std::vector<ToolpathOp>& out) {
  const double d = cs.distance_mm;
  const double slow = cut.feed_mm_min * cs.feed_share;
  const double length = segment_length(from, cut.seg);
  const double s = f.start ? d : 0.0;
  const double e = f.end ? d : 0.0;
  // Avoids a full-speed middle of 0.05 or less: with d = 3 at both ends, a cut of 6.04 is slowed
  // whole, while one of 10 runs slow to 3, full to 7 and slow to 10.
  if (s + e >= length - 0.05) {
    out.emplace_back(Cut{cut.seg, slow, cut.kind});
    return;
  }
  P at = from;
  if (s > 0.0) {
    at = advance(at, cut.seg, s);
    out.emplace_back(Cut{ending_at(cut.seg, at), slow, cut.kind});
  }
  if (e > 0.0) {
    at = advance(at, cut.seg, length - s - e);
    out.emplace_back(Cut{ending_at(cut.seg, at), cut.feed_mm_min, cut.kind});
    // Reuses the original segment, so the last piece ends exactly where the cut did.
    out.emplace_back(Cut{cut.seg, slow, cut.kind});
  } else {
    out.emplace_back(Cut{cut.seg, cut.feed_mm_min, cut.kind});
  }
}

}  // namespace

std::vector<std::size_t> profile_cut_indices(std::span<const ToolpathOp> ops, std::size_t first,
                                             std::size_t last) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < last && i < ops.size(); ++i)
    if (is_cut_of(ops[i], true)) out.push_back(i);
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> consecutive_index_pairs(
    std::span<const std::size_t> positions) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // An op in between breaks the joint: 2, 3, 5 gives only (2, 3).
  for (std::size_t k = 1; k < positions.size(); ++k)
    if (positions[k] == positions[k - 1] + 1) out.emplace_back(positions[k - 1], positions[k]);
  return out;
}

std::vector<std::size_t> profile_only_indices(std::span<const std::size_t> positions,
                                              std::span<const ToolpathOp> ops) {
  std::vector<std::size_t> out;
  for (const std::size_t i : positions)
    if (is_cut_of(ops[i], false)) out.push_back(i);
  return out;
}

std::vector<ToolpathOp> apply_corner_slowdown(std::span<const ToolpathOp> ops,
                                              const core::CornerSlowdown& slowdown,
                                              double tight_arc_radius) {
  const std::size_t n = ops.size();
  // The position before every op.
  std::vector<P> before(n);
  // The origin serves as the position until an op supplies one; ops not matched below leave it
  // unchanged.
  P at{0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    before[i] = at;
    std::visit(
        [&]<class Op>(const Op& op) {
          if constexpr (std::is_same_v<Op, Rapid>)
            at = op.to;
          else if constexpr (std::is_same_v<Op, Pierce> || std::is_same_v<Op, MarkOn>)
            at = op.at;
          else if constexpr (std::is_same_v<Op, Cut> || std::is_same_v<Op, Ramp> ||
                             std::is_same_v<Op, TiltCut>)
            at = seg_to(op.seg);
        },
        ops[i]);
  }

  std::vector<SlowFlags> flags(n);
  for (std::size_t p = 0; p < n; ++p) {
    if (!std::holds_alternative<Pierce>(ops[p])) continue;
    // The run goes from just after the Pierce up to the TorchOff, or to the end of the list if
    // none follows.
    std::size_t last = p + 1;
    while (last < n && !std::holds_alternative<TorchOff>(ops[last])) ++last;
    flag_run(ops, before, p + 1, last, slowdown, tight_arc_radius, flags);
  }

  std::vector<ToolpathOp> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* cut = std::get_if<Cut>(&ops[i]);
    // The negated test makes a NaN distance copy the ops unchanged too.
    if (!cut || !(slowdown.distance_mm > 0.0) || (!flags[i].start && !flags[i].end)) {
      out.push_back(ops[i]);
      continue;
    }
    emit_slowed(*cut, before[i], flags[i], slowdown, out);
  }
  return out;
}

}  // namespace torvane::cam
