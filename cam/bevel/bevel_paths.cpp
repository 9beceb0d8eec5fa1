/*
 * Plans the torch steps that cut one beveled loop. The contour is split into sides, each with a
 * list of passes; for each pass number, the neighbouring sides that have that pass form chains,
 * and each chain becomes one stretch from pierce to torch off. A chain's path is built from offset
 * sides, trimmed and linked by joins, and is then given its leads. LoopPlanner carries the steps
 * and cut-away regions from chain to chain, because a later start may have to avoid what earlier
 * chains cut, so chains must be planned in cutting order. The first failure ends the planning and
 * drops what was built.
 */
#include "cam/bevel/bevel_paths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include <fmt/format.h>

#include "cam/bevel/bevel_joins.hpp"
#include "cam/bevel/bevel_passes.hpp"
#include "cam/bevel/bevel_starts.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"
#include "geometry/bevel.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::cam {

// Keeps boxes_ parallel to outlines_, one box per outline at the same index, which within() relies
// on.
NeighbourOutlines::NeighbourOutlines(std::vector<kernel::Pline> outlines) : outlines_(std::move(outlines)) {
  boxes_.reserve(outlines_.size());
  for (const kernel::Pline& pl : outlines_) {
    const auto box = kernel::pline_extents(pl);
    // Min above max marks the box as empty, and within() tests for that first; a large radius
    // could otherwise grow the box until it held points.
    boxes_.push_back(box.value_or(kernel::Rect{{1, 1}, {0, 0}}));  // an empty box holds nothing
  }
}

bool NeighbourOutlines::within(kernel::P p, double radius) const {
  // A negative radius must not shrink the box, since a point inside an outline counts whatever the
  // radius.
  const double grow = std::max(radius, 0.0);
  for (std::size_t i = 0; i < outlines_.size(); ++i) {
    const kernel::Rect& b = boxes_[i];
    // The box is a cheap first test: a point beyond it by more than the radius can be neither
    // inside the outline nor near enough to it.
    if (b.min.x > b.max.x || p.x < b.min.x - grow || p.x > b.max.x + grow || p.y < b.min.y - grow ||
        p.y > b.max.y + grow) {
      continue;
    }
    // Containment needs its own test because a point deep inside may be farther than the radius
    // from the outline itself.
    if (kernel::pline_contains_point(outlines_[i], p)) return true;
    const auto near = kernel::pline_closest_point(outlines_[i], p);
    if (near && near->distance < radius) return true;
  }
  return false;
}

namespace {

using kernel::arc_math::cross;
using kernel::arc_math::dot;

constexpr double paths_deg_rad = std::numbers::pi / 180;
constexpr double tilt_limit_slack_deg = 0.01;
// The largest sideways error in millimetres that a bend within a side may cause before it gets a
// join.
constexpr double bend_reach_limit = 0.04;
// Squared millimetres: points closer than 1e-5 mm count as the same.
constexpr double paths_same_sq = 1e-10;
constexpr double trim_slack_mm = 1e-5;

geometry::Issue loop_failure(std::string message, std::optional<P> at = std::nullopt) {
  return {geometry::Severity::Error, geometry::IssueCode::Bevel, std::move(message), std::nullopt, std::nullopt, at};
}

// The passes of a side with this bevel, in cutting order.
std::vector<PassFace> passes_of(const std::optional<geometry::Bevel>& bevel) {
  using F = PassFace;
  if (!bevel) return {F::Straight};
  // The cases follow the order of the alternatives in the shape variant, so reordering those
  // changes which faces are cut. The position in the returned list is the pass number: pass 0 of a
  // V side is its top face, while pass 0 of a plain side is its vertical cut, and the two can
  // share a chain.
  switch (bevel->shape.index()) {
    case 0: return {F::Top};                        // V
    case 1: return {F::Bottom};                     // A
    case 2: return {F::Top, F::Straight};           // YTop
    case 3: return {F::Bottom, F::Straight};        // YBottom
    case 4: return {F::Top, F::Bottom};             // X
    default: return {F::Top, F::Bottom, F::Straight};  // K
  }
}

std::optional<geometry::Bevel> segment_bevel(const BevelLoop& loop, std::size_t segment) {
  return segment < loop.segment_bevels.size() ? loop.segment_bevels[segment] : std::nullopt;
}

// The sides of the loop in cutting order, or the first problem with their
// bevels.
expected<std::vector<BevelSide>, geometry::Issue> loop_sides(const BevelLoop& loop, const BevelSetup& setup,
                                                             core::CutDirection direction) {
  const bool climb = direction == core::CutDirection::Climb;
  const std::size_t segments = kernel::pline_segment_count(loop.contour);
  std::vector<BevelSide> sides;
  for (const geometry::ContourSide& cs : geometry::pline_sides(loop.contour)) {
    const std::optional<geometry::Bevel> bevel = segment_bevel(loop, cs.first);
    for (std::uint32_t k = 1; k < cs.count; ++k) {
      // Indices wrap because a side may run across the contour's first vertex: with 6 segments, a
      // side of 3 that starts at 5 covers 5, 0 and 1.
      if (segment_bevel(loop, (cs.first + k) % segments) != bevel) {
        return unexpected(
            loop_failure("A bevel changes partway along a side of this loop. Give the whole side one bevel in Edit Part."));
      }
    }
    if (bevel) {
      const std::vector<std::string> problems = geometry::check_bevel_fit(*bevel, setup.thickness_mm);
      if (!problems.empty()) return unexpected(loop_failure(problems.front()));
    }
    BevelSide side;
    side.path = geometry::pline_side(loop.contour, cs.first, cs.count);
    // Climb cuts against the drawn direction. Inverting each path here and reversing the list of
    // sides at the end belong together: with only one of them, a side would no longer end where
    // the next begins.
    if (climb) kernel::pline_invert(side.path);
    const auto& v = side.path.vertices;
    if (v.size() < 2) continue;
    // Tangents are taken after any inversion, so they point along the travel.
    side.start_dir = kernel::segment_tangent_at(v[0], kernel::vertex_point(v[1]), kernel::vertex_point(v[0]));
    const P last = kernel::vertex_point(v.back());
    side.end_dir = kernel::segment_tangent_at(v[v.size() - 2], last, last);
    // This is the corner as drawn; the torch path is offset from it later.
    side.end = last;
    // A side without a bevel keeps empty faces, for which pass_settings gives a vertical cut.
    if (bevel) side.faces = geometry::bevel_profile(*bevel, setup.thickness_mm);
    side.passes = passes_of(bevel);
    sides.push_back(std::move(side));
  }
  if (climb && sides.size() > 1) std::reverse(sides.begin(), sides.end());
  return sides;
}

// A stretch of consecutive sides cut in one go in one pass.
struct Chain {
  std::size_t first = 0;
  std::size_t length = 0;
  bool closed = false;
};

// Finds the runs of neighbouring sides that have this pass, going round the loop. If all sides
// have it, there is one closed chain. Otherwise a chain starts at each side that has the pass
// while the side before it doesn't: with 4 sides and the pass on sides 3 and 0, side 0 is skipped,
// as side 3 has it too, and the chain is first 3, length 2.
std::vector<Chain> chains_of_pass(std::span<const BevelSide> sides, std::size_t pass) {
  const std::size_t n = sides.size();
  const auto has = [&](std::size_t i) { return sides[i % n].passes.size() > pass; };
  bool all = true;
  for (std::size_t i = 0; i < n; ++i) all = all && has(i);
  if (all) return {{0, n, true}};
  std::vector<Chain> out;
  for (std::size_t i = 0; i < n; ++i) {
    // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero at side 0.
    if (!has(i) || has(i + n - 1)) continue;
    std::size_t len = 0;
    while (len < n && has(i + len)) ++len;
    out.push_back({i, len, false});
  }
  return out;
}

// Tells whether the path turns around the part at this corner. The part lies to the left with
// Conventional and to the right with Climb, so going from (1, 0) to (0, 1), a left turn, is
// outside only with Conventional. A cross product of zero, as on a straight run, is not outside.
bool outside_turn(P fa, P fb, core::CutDirection direction) {
  const double c = cross(fa, fb);
  return direction == core::CutDirection::Climb ? c < 0 : c > 0;
}

// How far toward the scrap side the beam at either surface lies from the
// head's path.
double pass_reach(const PassSettings& p, const BevelSetup& setup) {
  const double t = std::tan(p.angle_deg * paths_deg_rad);
  const double h = setup.pivot_height_mm;
  // With pivot height 0, thickness 10 and 45 degrees, a top pass gives 10 and a bottom pass gives
  // 0, as its beam leans the other way. A negative pivot height can reverse this. A straight pass
  // gives 0.
  return std::max({p.sign * t * h, p.sign * t * (h + setup.thickness_mm), 0.0});
}

// Everything one loop's planning shares.
struct LoopPlanner {
  const BevelLoop& loop;
  const BevelSetup& setup;
  const CutSettings& settings;
  JoinContext joins;
  StartDistances distances;
  std::vector<BevelSide> sides;
  std::vector<kernel::Pline> cut_away;
  BevelPaths out;
  bool emitted_any = false;

  // The chain's cut path: the sides' trimmed pass paths with the joins
  // between them.
  expected<std::vector<CutPiece>, geometry::Issue> chain_path(const Chain& chain,
                                                              std::span<const PassSettings> passes) {
    const std::size_t n = sides.size();
    const auto side_at = [&](std::size_t i) -> const BevelSide& { return sides[(chain.first + i) % n]; };
    auto offset = offset_run_sides(sides, chain.first, chain.length, passes, settings.cut_direction);
    if (!offset) return unexpected(offset.error());
    const std::vector<std::vector<PathPiece>>& paths = *offset;

    // A closed chain also joins its last side to its first, and a closed chain of one side is
    // joined to itself. An open chain has no join after its last side.
    const std::size_t join_count = chain.closed ? chain.length : chain.length - 1;
    std::vector<double> start_trim(chain.length, 0.0);
    std::vector<double> end_trim(chain.length, 0.0);
    std::vector<std::vector<CutPiece>> join_pieces(chain.length);
    for (std::size_t j = 0; j < join_count; ++j) {
      const std::size_t k = (j + 1) % chain.length;
      const JoinCorner corner{side_at(j).end_dir, side_at(k).start_dir, side_at(j).end, side_at(j).faces,
                              side_at(k).faces, true};
      auto join = join_passes_at_corner(joins, corner, passes[j], paths[j], passes[k], paths[k]);
      if (!join) return unexpected(join.error());
      // Each join sets the end of one side and the start of the next, so a side's two trims come
      // from different joins and can be applied only after this loop.
      end_trim[j] = join->trim_end_mm;
      start_trim[k] = join->trim_start_mm;
      join_pieces[j] = std::move(join->pieces);
      if (join->warning) out.issues.push_back(*join->warning);
    }

    std::vector<CutPiece> path;
    for (std::size_t i = 0; i < chain.length; ++i) {
      const PassSettings& ps = passes[i];
      const double tilt = signed_tilt(ps, settings.cut_direction);
      const std::vector<PathPiece> trimmed =
          slice_pieces(paths[i], start_trim[i], pieces_length(paths[i]) + end_trim[i]);
      // Bends are worked out on the path already trimmed at its corners, so their trims count from
      // the ends of these pieces.
      auto bent = bend_joins(side_at(i), ps, trimmed);
      if (!bent) return unexpected(bent.error());
      auto& [s0, e0, bends] = *bent;
      for (std::size_t k = 0; k < trimmed.size(); ++k) {
        const double len = piece_length(trimmed[k]);
        // The bends at both ends of a piece may take more than it has: a 2 mm piece with trims 1.5
        // and -1 would start at 1.5 and end at 1. The slack lets rounding pass.
        if (s0[k] - trim_slack_mm > len + e0[k]) {
          return unexpected(loop_failure(
              "A curve on this loop is drawn in lines too short for its bevel. Draw it with arcs, or make the bevel "
              "smaller.",
              trimmed[k].from));
        }
        // Pieces are sliced one at a time so that the bend after each can go in before the next.
        // The tilt stays the same along a side's own pieces.
        for (CutPiece& c :
             cut_pieces_with_tilt(slice_pieces(std::span(&trimmed[k], 1), s0[k], len + e0[k]), tilt, ps.feed_mm_min,
                                  CutKind::Profile)) {
          path.push_back(c);
        }
        path.insert(path.end(), bends[k].begin(), bends[k].end());
      }
      // The join follows its side, so a closed path ends with the join that leads back to its
      // first side.
      path.insert(path.end(), join_pieces[i].begin(), join_pieces[i].end());
    }
    if (!chain.closed) {
      auto ends = open_chain_ends(chain, passes, path);
      if (!ends) return unexpected(ends.error());
    }
    return path;
  }

  struct Bends {
    std::vector<double> start_trim;
    std::vector<double> end_trim;
    std::vector<std::vector<CutPiece>> pieces;  // after each piece
  };

  // The joins at vertices inside a side where the tilted beam would bend
  // too sharply.
  expected<Bends, geometry::Issue> bend_joins(const BevelSide& side, const PassSettings& ps,
                                              std::span<const PathPiece> pieces) {
    Bends b{std::vector<double>(pieces.size(), 0.0), std::vector<double>(pieces.size(), 0.0),
            std::vector<std::vector<CutPiece>>(pieces.size())};
    const double reach = pass_reach(ps, setup);
    // Written as k + 1 < size so that an empty list doesn't wrap the unsigned count.
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
      const P fa = tangent_at_fraction(pieces[k], 1.0);
      const P fb = tangent_at_fraction(pieces[k + 1], 0.0);
      const double a = std::atan2(cross(fa, fb), dot(fa, fb));
      double l = reach;
      double dk;
      if (outside_turn(fa, fb, settings.cut_direction)) {
        // At an outside turn the error is the extra length of a mitre, 0.155 of the reach at 60
        // degrees, and half the slanted kerf is taken off the reach first.
        dk = 1 / std::cos(std::fabs(a) / 2) - 1;
        l = std::max(l - ps.kerf_mm / (2 * std::cos(ps.angle_deg * paths_deg_rad)), 0.0);
      } else {
        dk = 1 - std::cos(a);
      }
      if (!(dk * l > bend_reach_limit)) continue;
      // Here the corner point lies on the offset path and both sides have the same faces; the
      // final false sets a bend apart from the corners between sides, which pass true.
      const JoinCorner corner{fa, fb, seg_to(pieces[k].seg), side.faces, side.faces, false};
      auto join = join_passes_at_corner(joins, corner, ps, pieces.subspan(k, 1), ps, pieces.subspan(k + 1, 1));
      if (!join) return unexpected(join.error());
      b.end_trim[k] = join->trim_end_mm;
      b.start_trim[k + 1] = join->trim_start_mm;
      b.pieces[k] = std::move(join->pieces);
    }
    return b;
  }

  // An open chain must begin and end at outside corners; it runs in from
  // before its first side and out past its last far enough to clear the
  // neighbouring faces.
  expected<void, geometry::Issue> open_chain_ends(const Chain& chain, std::span<const PassSettings> passes,
                                                  std::vector<CutPiece>& path) {
    const std::size_t n = sides.size();
    const BevelSide& before = sides[(chain.first + n - 1) % n];
    const BevelSide& first = sides[chain.first];
    const BevelSide& last = sides[(chain.first + chain.length - 1) % n];
    const BevelSide& after = sides[(chain.first + chain.length) % n];
    const core::CutDirection dir = settings.cut_direction;
    // Checked before the empty-path return, so a chain at an inside corner fails even if it has
    // nothing to cut.
    if (!outside_turn(before.end_dir, first.start_dir, dir) || !outside_turn(last.end_dir, after.start_dir, dir)) {
      return unexpected(loop_failure(
          "A side's second pass can't start or end at an inside corner. Give the sides around that corner the same "
          "bevel."));
    }
    if (path.empty()) return {};
    // The neighbouring side has no cut in this pass, so default settings stand in for it.
    const PassSettings none{};
    const PassSettings& p0 = passes.front();
    const PassSettings& p1 = passes[chain.length - 1];
    // The second value is the run for the side after the corner and the first is the run for the
    // side before it. Clamping at 0 keeps a negative run from starting the cut inside the side.
    const double run_in = std::max(corner_run_outs(setup.thickness_mm, setup.pivot_height_mm, dir, before.end_dir,
                                                   first.start_dir, before.faces, first.faces, none, p0)
                                       .second,
                                   0.0);
    const double run_out = std::max(corner_run_outs(setup.thickness_mm, setup.pivot_height_mm, dir, last.end_dir,
                                                    after.start_dir, last.faces, after.faces, p1, none)
                                        .first,
                                    0.0);
    // Both ends are read before the path changes, since the insertion below replaces its front
    // piece. With s at (0, 0), direction (1, 0) and a run-in of 4, the cut starts at (-4, 0).
    const P s = path.front().piece.from;
    const P from = s - first.start_dir * run_in;
    const P e = seg_to(path.back().piece.seg);
    const P to = e + last.end_dir * run_out;
    // A run of almost no length is left out, as it would have no usable direction.
    if (squared_distance(from, s) > paths_same_sq) {
      const double t = signed_tilt(p0, dir);
      path.insert(path.begin(), CutPiece{{Line{s}, from}, t, t, p0.feed_mm_min, CutKind::Loop});
    }
    if (squared_distance(e, to) > paths_same_sq) {
      const double t = signed_tilt(p1, dir);
      path.push_back(CutPiece{{Line{to}, e}, t, t, p1.feed_mm_min, CutKind::Loop});
    }
    return {};
  }

  // Builds one chain's path, places its start and appends rapid, pierce, cut and torch off, in
  // that order. An empty path adds no steps and isn't an error here; plan_bevel_paths fails only
  // if no chain gave any.
  expected<void, geometry::Issue> plan_chain(const Chain& chain, std::size_t pass, std::size_t pass_count) {
    const std::vector<PassSettings> passes = pass_cuts_for_run(sides, chain.first, chain.length, pass, setup,
                                                               settings.cut_width_mm, settings.feed_mm_min);
    auto path = chain_path(chain, passes);
    if (!path) return unexpected(path.error());
    if (path->empty()) return {};
    const StartContext start_ctx{loop, setup, settings, distances, joins.near_neighbour, out.ops, cut_away};
    const PierceSource source{loop.instance_id, loop.contour_id};
    // A copy is kept because the path is moved away below, and the cut region is recorded from the
    // path without leads or overcut.
    std::vector<CutPiece> cut_path = *path;
    auto start = place_chain_start(start_ctx, std::move(*path), chain.closed);
    if (!start) return unexpected(start.error());
    out.ops.emplace_back(Rapid{start->pierce});
    out.ops.emplace_back(Pierce{start->pierce, source});
    for (ToolpathOp& op : cut_pieces_to_ops(start->pieces)) out.ops.push_back(std::move(op));
    out.ops.emplace_back(TorchOff{});
    if (!emitted_any) out.first_pierce = start->pierce;
    emitted_any = true;
    out.last_point = start->pieces.empty() ? start->pierce : seg_to(start->pieces.back().piece.seg);
    // The head is brought back to level after the torch is off, because the next chain's lead-in
    // is planned from zero tilt. From 30 degrees at 60 degrees per second this takes 0.5 seconds;
    // a speed of 0 gives no time.
    if (!start->pieces.empty()) {
      const double last_tilt = start->pieces.back().tilt_to_deg;
      if (std::fabs(last_tilt) > 0.01) {
        const double secs = setup.tilt_speed_deg_s > 0 ? std::fabs(last_tilt) / setup.tilt_speed_deg_s : 0.0;
        out.ops.emplace_back(Tilt{0.0, secs});
      }
    }
    // Only a closed chain goes all the way round and so cuts out a region. Later open chains on
    // plasma avoid piercing in it; with a single pass there is no later chain to need it.
    if (pass_count > 1 && chain.closed) record_cut_region(cut_path, source, setup, cut_away);
    return {};
  }
};

}  // namespace

expected<BevelPaths, geometry::Issue> plan_bevel_paths(const BevelLoop& loop, const BevelSetup& setup,
                                                       const CutSettings& settings, const kernel::Rect& sheet,
                                                       const NeighbourOutlines& neighbours) {
  auto sides = loop_sides(loop, setup, settings.cut_direction);
  if (!sides) return unexpected(sides.error());
  if (sides->empty()) return unexpected(loop_failure("This loop has no sides to bevel."));

  const double w = settings.cut_width_mm;
  const std::vector<PassSettings> all =
      pass_cuts_for_sides(*sides, setup, settings.cut_width_mm, settings.feed_mm_min);
  // All passes are checked before any path is built. The limit applies to the tilt from the table
  // row, which may differ from the bevel angle.
  for (const PassSettings& p : all) {
    if (p.tilt_deg > setup.max_tilt_deg + tilt_limit_slack_deg) {
      return unexpected(loop_failure(fmt::format(
          "This bevel needs the head to tilt {:.1f}°, past its largest tilt of {:.1f}°. Make the bevel smaller, or "
          "check the bevel table.",
          p.tilt_deg, setup.max_tilt_deg)));
    }
  }
  // Sides may have different numbers of passes; the longest list sets how many rounds the loop
  // needs.
  std::size_t pass_count = 0;
  for (const BevelSide& s : *sides) pass_count = std::max(pass_count, s.passes.size());
  if (loop.is_hole && settings.process == core::Process::Plasma && pass_count > 1) {
    return unexpected(loop_failure(
        "A plasma torch can't cut the second pass of a Y, X or K bevel on a hole: the slug has dropped by then and "
        "there is no plate to start on. Use V or A on holes."));
  }

  const double h = setup.pivot_height_mm;
  // The pivot height may be negative, so either surface can be the farther one from the pivot.
  const double reach = std::max(std::fabs(h + setup.thickness_mm), std::fabs(h));
  double half_kerf = 0.0;
  double longest = 60.0;
  for (const PassSettings& p : all) {
    const double a = p.angle_deg * paths_deg_rad;
    half_kerf = std::max(half_kerf, p.kerf_mm / (2 * std::cos(a)));
    // The limit for the pierce search never falls below 60 mm. At 45 degrees with reach 20, kerf 2
    // and loop extra 5 it is 4 * 27 = 108; a vertical pass with the same kerf gives 28 and leaves
    // 60 in place.
    longest = std::max(longest, 4 * (std::tan(a) * reach + p.kerf_mm + setup.loop_extra_mm));
  }

  // The sides are moved into the planner, so from here on they must be read from planner.sides.
  LoopPlanner planner{loop, setup, settings, {}, {}, std::move(*sides), {}, {}, false};
  JoinContext& j = planner.joins;
  j.thickness_mm = setup.thickness_mm;
  j.pivot_height_mm = h;
  j.tilt_speed_deg_s = setup.tilt_speed_deg_s;
  j.loop_extra_mm = setup.loop_extra_mm;
  j.corner_loop = setup.corner_loop;
  j.direction = settings.cut_direction;
  j.sheet = sheet;
  // Without neighbours the function stays empty, and the start search tests for that before
  // calling it.
  if (!neighbours.outlines().empty()) {
    j.near_neighbour = [&neighbours](P p, double radius) { return neighbours.within(p, radius); };
  }
  // An arc lead counts as twice its radius: radius 5 gives 10 mm. With cut width 2 and a half kerf
  // of 1.414, the second distance is 5.414.
  planner.distances = {loop.lead_in.kind == core::LeadKind::Arc ? 2 * loop.lead_in.radius_mm : loop.lead_in.length_mm,
                       2 * w + half_kerf, longest};

  // A pass is finished on all its chains before the next begins, so each later start is placed
  // with the full earlier passes known.
  for (std::size_t pass = 0; pass < pass_count; ++pass) {
    for (const Chain& chain : chains_of_pass(planner.sides, pass)) {
      auto planned = planner.plan_chain(chain, pass, pass_count);
      if (!planned) return unexpected(planned.error());
    }
  }
  if (!planner.emitted_any) return unexpected(loop_failure("This loop has nothing to cut."));
  // The move is written out because a member of a local object isn't moved implicitly on return.
  return std::move(planner.out);
}

}  // namespace torvane::cam
