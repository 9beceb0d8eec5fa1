/*
 * Clears a pocket with nested offset rings and writes the moves into a MillOps list. The ring
 * builder offsets the outline and islands ever further until no loop is left, testing points of
 * every loop against the wall and the islands. The planner calls it before its first write, then
 * takes the depth levels in turn, picks the nearest loop of the current ring, reaches it by a
 * short link or by a lift and re-entry, descends, and cuts one level lap. The entry point of one
 * loop decides which loop comes next and where it is entered.
 */
#include "cam/mill/pocket.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "cam/mill/dogbone.hpp"
#include "cam/offset/measure.hpp"
#include "cam/mill/pass_levels.hpp"
#include "cam/offset/plane.hpp"
#include "cam/offset/walks.hpp"
#include "geometry/feature_check.hpp"
#include "kernel/offset.hpp"

namespace torvane::cam {

namespace {

constexpr double clearance_slack = 0.02;  // rings may come this much nearer than r
constexpr double chord_tolerance = 0.05;  // arcs flattened for the proof
constexpr double min_loop_length = 0.001;
// An entry within this distance of the tool's position counts as already reached.
constexpr double same_point = 1e-5;
// A descent that needs more ramp laps than this is plunged instead.
constexpr std::size_t ramp_lap_limit = 40;
constexpr std::uint32_t pass_limit = 500;

// The pocket's outline (counter-clockwise) and islands as they are tested.
struct PocketShape {
  kernel::Pline outline;
  // Borrowed from the feature, which must outlive this shape.
  std::span<const kernel::Pline> islands;
  // Tool radius less the slack: a 6 mm tool needs 2.98 mm, so a ring lying 3 mm off the wall does
  // not fail over a small numeric error.
  double clearance = 0.0;

  // Inside the outline, inside no island, and at least the clearance from
  // each of them wherever a nearest point exists.
  bool clear_at(P p) const {
    if (!kernel::pline_contains_point(outline, p)) return false;
    if (!far_enough(outline, p)) return false;
    for (const kernel::Pline& island : islands) {
      if (kernel::pline_contains_point(island, p) || !far_enough(island, p)) return false;
    }
    return true;
  }

  bool far_enough(const kernel::Pline& pl, P p) const {
    const auto near = kernel::pline_closest_point(pl, p);
    return !near || !(near->distance < clearance);
  }
};

// The kept loops of one offset: counter-clockwise first, then clockwise.
std::vector<kernel::Pline> collect_ring_loops(kernel::ShapeOffset offset) {
  std::vector<kernel::Pline> loops;
  // Open loops, loops of under two vertices and loops no longer than 0.001 mm are dropped, so the
  // leftovers of a vanishing offset do not count as a ring or keep the ring search going.
  const auto keep = [&](kernel::Pline& pl) {
    if (pl.closed && pl.vertices.size() >= 2 && kernel::pline_length(pl) > min_loop_length) {
      loops.push_back(std::move(pl));
    }
  };
  for (kernel::Pline& pl : offset.ccw_loops) keep(pl);
  for (kernel::Pline& pl : offset.cw_loops) keep(pl);
  return loops;
}

void reverse_loops(std::vector<kernel::Pline>& loops) {
  for (kernel::Pline& pl : loops) kernel::pline_invert(pl);
}

PierceSource pocket_source(geometry::FeatureKind kind) {
  return {base::Uuid{}, kind == geometry::FeatureKind::Drill ? drill_contour_id : pocket_contour_id};
}

CutKind pocket_cut_kind(geometry::FeatureKind kind) {
  return kind == geometry::FeatureKind::Drill ? CutKind::Drill : CutKind::Pocket;
}

// True when the straight link from p to e stays clear at samples at most
// `spacing` apart.
bool link_is_clear(const PocketShape& shape, P p, P e, double spacing) {
  const double len = distance(p, e);
  // At least one step, so a zero-length link does not divide by zero. Both ends are tested: a 5 mm
  // link at 2 mm spacing gets 3 steps, with samples 1.67 mm apart.
  const std::size_t m = std::max<std::size_t>(1, base::saturating_cast<std::size_t>(std::ceil(len / spacing)));
  for (std::size_t j = 0; j <= m; ++j) {
    const double t = static_cast<double>(j) / static_cast<double>(m);
    if (!shape.clear_at(p + (e - p) * t)) return false;
  }
  return true;
}

}  // namespace

expected<std::vector<std::vector<kernel::Pline>>, FeatureProblem> pocket_rings(
    const PlannedFeature& feature, const MillParams& params, const PocketPass& pass,
    std::uint32_t passes) {
  if (geometry::check_pocket_shape(
          feature.outline,
          std::vector<std::reference_wrapper<const kernel::Pline>>(feature.islands.begin(), feature.islands.end()))) {
    return unexpected(FeatureProblem::BadShape);
  }
  const double r = params.tool_diameter_mm / 2;
  PocketShape shape{feature.outline, feature.islands, r - clearance_slack};
  // The offsets below start from a counter-clockwise outline whichever way the feature was drawn.
  if (shape.outline.closed && kernel::pline_signed_area(shape.outline) < 0) kernel::pline_invert(shape.outline);

  std::vector<std::vector<kernel::Pline>> rings;
  std::size_t loops_so_far = 0;
  for (std::size_t l = 0;; ++l) {
    // A 6 mm tool with a 2.5 mm stepover gives rings 3, 5.5, 8 mm and so on from the wall.
    const double d = r + static_cast<double>(l) * pass.stepover_mm;
    std::vector<kernel::Pline> loops =
        collect_ring_loops(kernel::shape_offset(shape.outline, feature.islands, d, 1e-5, 1e-4));
    // An empty offset is the normal end of the search; on the first ring it means the tool fits
    // nowhere.
    if (loops.empty()) {
      if (l == 0) return unexpected(FeatureProblem::NarrowerThanTool);
      break;
    }
    // Also ends the search when the stepover is too small for the offsets to run out.
    if (l + 1 > pocket_ring_limit) return unexpected(FeatureProblem::TooBig);
    if (!pass.climb) reverse_loops(loops);
    for (const kernel::Pline& loop : loops) {
      for (const P p : kernel::pline_points_within(loop, chord_tolerance)) {
        if (!shape.clear_at(p)) return unexpected(FeatureProblem::BadShape);
      }
    }
    loops_so_far += loops.size();
    // Multiplied as doubles so that a large product cannot wrap. With 4 passes, 15000 loops are
    // accepted and 15001 are not.
    if (static_cast<double>(loops_so_far) * passes > static_cast<double>(pocket_loop_pass_limit)) {
      return unexpected(FeatureProblem::TooBig);
    }
    rings.push_back(std::move(loops));
  }
  return rings;
}

expected<void, FeatureProblem> plan_pocket(MillOps& out, const PlannedFeature& feature,
                                           const MillParams& params, const PocketPass& pass,
                                           P& current) {
  const double depth = feature_depth(feature, params);
  const std::uint32_t n = feature_pass_count(depth, params.step_down_mm);
  // Must stay ahead of every write to out, so that a pocket that fails leaves both the operations
  // and current untouched.
  auto rings = pocket_rings(feature, params, pass, n);
  if (!rings) return unexpected(rings.error());

  const double r = params.tool_diameter_mm / 2;
  // The same shape the rings were proven against, built again here to test the links between them.
  PocketShape shape{feature.outline, feature.islands, r - clearance_slack};
  if (shape.outline.closed && kernel::pline_signed_area(shape.outline) < 0) kernel::pline_invert(shape.outline);
  const double link_limit = 1.5 * pass.stepover_mm;
  const double link_spacing = std::max(r / 2, 0.1);
  const CutKind kind = pocket_cut_kind(feature.kind);
  const PierceSource source = pocket_source(feature.kind);
  const std::vector<double> levels = pass_z_levels(depth, n, 1, n);
  const ReliefTest on_vertex = [&](P corner, double) {
    return corner_on_drawn_vertex(feature.outline, feature.islands, corner);
  };

  bool entered = false;
  P ref = current;
  P at = current;
  const std::size_t ring_count = rings->size();
  for (std::uint32_t k = 1; k <= n; ++k) {
    const double z = levels[k - 1];
    // The surface left by the previous pass, or the stock top at 0, from which this pass descends.
    // With levels -3 and -6, pass 2 starts from -3.
    const double floor = k == 1 ? 0.0 : levels[k - 2];
    // Three rings are taken as 2, 1, 0 on pass 1 and as 0, 1, 2 on pass 2, so a pass begins on the
    // ring where the one before it ended.
    for (std::size_t step = 0; step < ring_count; ++step) {
      // Odd passes work outwards from the innermost ring, even ones inwards.
      const std::size_t ring = k % 2 == 1 ? ring_count - 1 - step : step;
      std::vector<const kernel::Pline*> candidates;
      for (const kernel::Pline& loop : (*rings)[ring]) candidates.push_back(&loop);
      while (!candidates.empty()) {
        std::size_t best = 0;
        double best_d = std::numeric_limits<double>::infinity();
        std::optional<P> best_p;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
          const auto near = kernel::pline_closest_point(*candidates[c], ref);
          const double d = near ? near->distance : std::numeric_limits<double>::infinity();
          // The first candidate is taken even when it has no nearest point, so best and best_p are
          // set from the same loop in every case.
          if (c == 0 || base::total_less(d, best_d)) {
            best = c;
            best_d = d;
            best_p = near ? std::optional<P>(near->point) : std::nullopt;
          }
        }
        const kernel::Pline* loop = candidates[best];
        // Filling the gap from the back removes the loop without shifting the rest. The pointer in
        // loop stays valid because only pointers are moved, not the loops.
        candidates[best] = candidates.back();
        candidates.pop_back();

        P entry = best_p.value_or(ref);
        // A loop that cannot be restarted at the nearest point keeps its own start, so entry is
        // then read back from the first vertex to match the path that is cut.
        kernel::Pline started = kernel::pline_starting_at(*loop, entry).value_or(*loop);
        if (started.vertices.empty()) continue;
        entry = kernel::vertex_point(started.vertices.front());
        std::vector<Seg> segs = pline_to_segs(started);
        if (segs.empty()) continue;
        // Corner relief is for ring 0 alone, the ring that runs next to the wall and the islands.
        if (ring == 0 && params.dogbones) segs = add_dogbones(segs, entry, r, *params.dogbones, on_vertex);

        const double gap = distance(at, entry);
        // Until the first loop is entered the tool is not down in the pocket, so even a zero gap
        // then goes through the full entry below.
        if (entered && gap <= same_point) {
          // already there
        } else if (entered && gap <= link_limit && link_is_clear(shape, at, entry, link_spacing)) {
          // Feeds across at the current depth, which saves a lift and, within a pass, a new
          // descent.
          out.push(Cut{Line{entry}, pass.feed_mm_min, kind});
        } else {
          // The order matters: lift, travel, then come down to floor, below which this pass still
          // has to cut.
          out.rapid_z_if_needed(params.safe_height_mm);
          out.push(Rapid{entry});
          out.push(Pierce{entry, source});
          out.rapid_z_if_needed(params.approach_height_mm);
          out.zmove_if_needed(floor);
        }

        const MeasuredPath path = measure_path(std::move(segs), entry);
        // After a link within the pass the tool already stands at z and the descent is skipped;
        // after a re-entry it stands at floor.
        const double h0 = out.z.value_or(floor);
        if (h0 - z > 1e-9) {
          const bool ramps = params.ramp_angle_deg && *params.ramp_angle_deg > 0;
          bool plunge = !ramps;
          if (ramps) {
            // A lap falls by the ramp slope times its length, but by no more than one step-down.
            // At 3 degrees a 20 mm lap drops 1.05 mm, so a 3 mm descent takes 3 laps; a 1 mm lap
            // would need 58 and is plunged.
            double drop = std::tan(*params.ramp_angle_deg * std::numbers::pi / 180.0) * path.total;
            drop = std::isnan(drop) ? params.step_down_mm : std::fmin(params.step_down_mm, drop);
            std::uint32_t laps = base::saturating_cast<std::uint32_t>(std::ceil((h0 - z) / drop));
            laps = std::clamp<std::uint32_t>(laps, 1, pass_limit);
            if (laps <= ramp_lap_limit) {
              for (std::uint32_t j = 1; j <= laps; ++j) {
                // Each lap starts at the height where the one before it stopped, and the last one
                // ends at z.
                const double from = h0 - (h0 - z) * (j - 1) / laps;
                const double to = h0 - (h0 - z) * j / laps;
                cut_lap(out, path, from, to, pass.feed_mm_min, {}, 0.0, kind);
              }
            } else {
              plunge = true;
            }
          }
          if (plunge) out.zmove_if_needed(z);
        }
        // Ramping leaves a sloped bottom, so a level lap at full depth follows. After a plunge or
        // a link it is the loop's only lap.
        cut_lap(out, path, z, z, pass.feed_mm_min, {}, 0.0, kind);
        at = entry;
        ref = entry;
        entered = true;
      }
    }
  }
  out.rapid_z_if_needed(params.safe_height_mm);
  // Left alone when every loop was skipped, since the tool has then not travelled.
  if (entered) current = at;
  return {};
}

}  // namespace torvane::cam
