/*
 * Turns the planned features of a sheet into one run of router steps and lists those it could not
 * cut. build_feature_offsets sorts them by kind, then repeatedly takes the nearest one left and
 * hands it to FeatureWork, which engraves, drills or clears it. All three share one step list,
 * whose last commanded height suppresses redundant moves, and one position, which decides what
 * comes next. That position is therefore brought up to date after an engraving or a plunged hole,
 * before the next choice.
 */
#include "cam/mill/features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "cam/mill/mill_lap.hpp"
#include "cam/mill/pass_levels.hpp"
#include "cam/offset/plane.hpp"
#include "cam/mill/pocket.hpp"
#include "cam/offset/walks.hpp"
#include "geometry/feature_check.hpp"

namespace torvane::cam {

namespace {

constexpr double min_depth = 1e-9;
constexpr std::uint32_t max_passes = 500;
constexpr double drill_play = 1.02;     // a hole this much wider than the tool is still plunged
// A hole may be this much narrower than the tool and still be drilled: with a 6 mm tool, 5.9995 mm
// passes and 5.998 mm is refused.
constexpr double narrower_slack = 0.001;

// The height writer, the position and the settings of one sheet's features.
struct FeatureWork {
  const MillParams& params;
  PocketPass pass;
  MillOps out;
  P current;

  // Up to the safe height, over to p, pierce, down to the approach height.
  void move_to_feature_start(P p, std::uint32_t contour_id) {
    // The lift comes before the Rapid so that the traverse runs at the safe height; it adds
    // nothing when the tool is already there.
    out.rapid_z_if_needed(params.safe_height_mm);
    out.push(Rapid{p});
    out.push(Pierce{p, PierceSource{base::Uuid{}, contour_id}});
    out.rapid_z_if_needed(params.approach_height_mm);
  }

  void engrave(const PlannedFeature& f) {
    kernel::Pline line = f.outline;
    if (line.closed) {
      if (auto restarted = kernel::pline_starting_at(line, current)) line = std::move(*restarted);
    } else if (!line.vertices.empty()) {
      const P first = kernel::vertex_point(line.vertices.front());
      const P last = kernel::vertex_point(line.vertices.back());
      // An open line is cut from whichever end is nearer; the outline in the plan stays as it was,
      // since `line` is a copy.
      if (distance(current, first) > distance(current, last)) kernel::pline_invert(line);
    }
    if (line.vertices.empty()) return;
    move_to_feature_start(kernel::vertex_point(line.vertices.front()), engrave_contour_id);
    const double depth = feature_depth(f, params);
    // A depth of 3 with a step-down of 2 gives two passes, at -1.5 and -3: the depth is shared
    // evenly, not cut in full steps with a remainder.
    const std::uint32_t n = feature_pass_count(depth, params.step_down_mm);
    for (const double z : pass_z_levels(depth, n, 1, n)) {
      out.zmove_if_needed(z);
      for (const Seg& s : pline_to_segs(line)) out.push(Cut{s, pass.feed_mm_min, CutKind::Engrave});
      // An open line runs back from where this pass ended.
      if (!line.closed) kernel::pline_invert(line);
    }
    out.rapid_z_if_needed(params.safe_height_mm);
    // For an open line the inversion after the last pass has put that pass's end at the front, so
    // the front vertex is where the tool stands for open and closed lines alike.
    current = kernel::vertex_point(line.vertices.front());
  }

  // An empty result means the hole was cut. The refusals return before a step is added, so a hole
  // left out here leaves no trace in the toolpath.
  std::optional<FeatureProblem> drill(const PlannedFeature& f) {
    const auto circle = geometry::pline_as_circle(f.outline);
    if (!circle) return FeatureProblem::NotRound;
    const double tool = params.tool_diameter_mm;
    const double width = 2 * circle->radius;
    if (tool - width > narrower_slack) return FeatureProblem::NarrowerThanTool;
    // With a 6 mm tool, holes up to 6.12 mm wide are plunged at the centre; wider ones are cleared
    // as pockets.
    if (width <= drill_play * tool) {
      move_to_feature_start(circle->center, drill_contour_id);
      const double depth = feature_depth(f, params);
      const std::uint32_t n = feature_pass_count(depth, params.step_down_mm);
      const std::vector<double> levels = pass_z_levels(depth, n, 1, n);
      for (std::size_t k = 0; k < levels.size(); ++k) {
        out.zmove_if_needed(levels[k]);
        // Each peck but the last is followed by a lift to the approach height, so the next one
        // goes down the whole hole again at the plunge feed. The last is left to the safe-height
        // lift below.
        if (k + 1 < levels.size()) out.rapid_z_if_needed(params.approach_height_mm);
      }
      out.rapid_z_if_needed(params.safe_height_mm);
      current = circle->center;
      return std::nullopt;
    }
    return pocket(f);
  }

  std::optional<FeatureProblem> pocket(const PlannedFeature& f) {
    const auto done = plan_pocket(out, f, params, pass, current);
    if (!done) return done.error();
    return std::nullopt;
  }
};

}  // namespace

int feature_kind_rank(geometry::FeatureKind kind) {
  switch (kind) {
    case geometry::FeatureKind::Pocket: return 0;
    case geometry::FeatureKind::Engrave: return 1;
    case geometry::FeatureKind::Drill: return 2;
  }
  // A value outside the enumeration sorts with the drills; the switch in build_feature_offsets
  // then cuts nothing for it.
  return 2;
}

double feature_depth(const PlannedFeature& feature, const MillParams& params) {
  const double through = params.thickness_mm + params.breakthrough_mm;
  const double d = feature.depth_mm.value_or(through);
  // With 18 mm stock and 0.5 mm breakthrough, a depth of 20 becomes 18.5 and a depth of 0 becomes
  // 1e-9.
  return std::min(std::max(d, min_depth), through);
}

std::uint32_t feature_pass_count(double depth, double step_down_mm) {
  const std::uint32_t n = base::saturating_cast<std::uint32_t>(std::ceil(depth / step_down_mm));
  // At the cap the passes get deeper than the step-down: a depth of 10 at 0.01 asks for 1000
  // passes and gets 500 of 0.02.
  return std::clamp<std::uint32_t>(n, 1, max_passes);
}

FeatureOps build_feature_offsets(std::span<const PlannedFeature> features, const MillParams& params,
                                 double feed_mm_min, double stepover_mm, bool climb, P start) {
  FeatureWork work{params, PocketPass{feed_mm_min, stepover_mm, climb}, MillOps{}, start};
  // Sets the known height without writing a move, so the caller must already have brought the tool
  // to the safe height, as plan_milling does.
  work.out.z = params.safe_height_mm;
  work.out.plunge_mm_min = params.plunge_mm_min;

  std::vector<std::size_t> order(features.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return feature_kind_rank(features[a].kind) < feature_kind_rank(features[b].kind);
  });

  FeatureOps result;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int rank = feature_kind_rank(features[order[i]].kind);
    std::size_t best = i;
    double best_d = std::numeric_limits<double>::infinity();
    // The sort has made each kind contiguous, so the search for the nearest stops at the first
    // feature of another rank. An empty outline counts as infinitely far and is worked last of its
    // kind.
    for (std::size_t j = i; j < order.size() && feature_kind_rank(features[order[j]].kind) == rank; ++j) {
      const kernel::Pline& outline = features[order[j]].outline;
      const double d = outline.vertices.empty()
                           ? std::numeric_limits<double>::infinity()
                           : distance(kernel::vertex_point(outline.vertices.front()), work.current);
      // Taking j == i without a comparison gives `best` a real distance even when that is
      // infinite; after that, a tie keeps the earlier candidate.
      if (j == i || base::total_less(d, best_d)) {
        best = j;
        best_d = d;
      }
    }
    // Both entries have the same rank, so the swap keeps the kinds contiguous and the features
    // still to be worked behind i.
    std::swap(order[i], order[best]);
    const std::size_t index = order[i];
    const PlannedFeature& f = features[index];
    std::optional<FeatureProblem> problem;
    switch (f.kind) {
      case geometry::FeatureKind::Engrave: work.engrave(f); break;
      case geometry::FeatureKind::Drill: problem = work.drill(f); break;
      case geometry::FeatureKind::Pocket: problem = work.pocket(f); break;
    }
    if (problem) result.left_out.push_back({index, *problem});
  }
  work.out.rapid_z_if_needed(params.safe_height_mm);
  result.ops = std::move(work.out.ops);
  return result;
}

}  // namespace torvane::cam
