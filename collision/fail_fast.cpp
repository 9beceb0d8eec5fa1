/*
 * Builds the surrogate of a polygon, a set of simpler shapes derived from it. new_sp_surrogate
 * takes the hull and its area, grows the pole list from the polygon's poi until a stop rule holds,
 * counts the leading poles that cover the asked share, and generates the piers last, from those
 * poles. generate_polygon_surrogate stores the result in the polygon together with its
 * configuration, so that a repeated request can be skipped.
 */
#include "collision/fail_fast.hpp"

#include <optional>

#include "collision/convex_hull.hpp"
#include "collision/piers.hpp"
#include "collision/pole_search.hpp"

namespace torvane::collision {
namespace {

constexpr float kPi = 3.1415927f;

float circle_area(const Circle& c) { return c.radius * c.radius * kPi; }

// 0.5 x sum (x_i - x_i+1)(y_i + y_i+1) over the hull, closing back to the first.
float hull_signed_area(const SimplePolygon& poly, const std::vector<std::uint64_t>& hull) {
  float sum = 0.0f;
  std::size_t n = hull.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Point& a = poly.points[hull[k]];
    const Point& b = poly.points[hull[(k + 1) % n]];
    // Counter-clockwise hulls give a positive sum: for the unit square only the top edge counts,
    // (1 - 0) * (1 + 1) = 2, which halves to an area of 1.
    sum += (a.x - b.x) * (a.y + b.y);
  }
  return 0.5f * sum;
}

// Among the rules whose coverage is strictly below the current coverage,
// the smallest count, the first on a tie.
std::optional<std::uint64_t> stop_count(const PoleStopRules& rules, float coverage) {
  // With rules (64, 0.0), (16, 0.8) and (8, 0.9), a coverage of 0.85 passes the first two and
  // gives 16. At exactly 0.8 only the first passes, since the comparison is strict.
  std::optional<std::uint64_t> best;
  for (const auto& [count, rule_coverage] : rules)
    if (rule_coverage < coverage && (!best || count < *best)) best = count;
  return best;
}

// The number of leading poles whose area first reaches ratio x the polygon's.
std::uint64_t fail_fast_count(const std::vector<Circle>& poles, float ratio, float polygon_area) {
  // Without this exit a target of 0 would be met by the first pole and the count would be 1.
  if (ratio == 0.0f) return 0;
  float target = ratio * polygon_area;
  float sum = 0.0f;
  for (std::size_t k = 0; k < poles.size(); ++k) {
    sum += circle_area(poles[k]);
    // With ratio 0.6, polygon area 100 and pole areas 50, 20 and 10, the target of 60 is reached
    // at 70, so the count is 2. If the poles never reach the target, all of them count.
    if (sum >= target) return k + 1;
  }
  return poles.size();
}

}  // namespace

namespace inner {

Result<std::vector<Circle>> generate_poles(const SimplePolygon& poly, const PoleStopRules& rules,
                                           const PoleFinder& find) {
  std::vector<Circle> poles{poly.poi};
  float total = circle_area(poly.poi);
  for (;;) {
    auto pole = find(poly, poles);
    if (!pole) return torvane::unexpected<CollisionError>(std::move(pole).error());
    // The new pole joins the list before the rules are tested, so the next search sees it and a
    // result holds at least two poles, even under a rule with count 1.
    poles.push_back(*pole);
    total += circle_area(*pole);
    float coverage = total / poly.area;
    auto count = stop_count(rules, coverage);
    // Tested before the limit, so a list that meets its rule at exactly kMaxPoles is still
    // returned.
    if (count && poles.size() >= *count) return poles;
    if (poles.size() >= kMaxPoles)
      fatal("More than 1000 poles were generated, please check the SPSurrogateConfig");
  }
}

Result<std::vector<Circle>> generate_poles(const SimplePolygon& poly, const PoleStopRules& rules) {
  // Built once and shared by every search of this call. It describes the points of this polygon
  // only, hence the address test before it is passed on.
  const EdgeIndex edges(poly.points);
  return inner::generate_poles(poly, rules, [&](const SimplePolygon& p, std::span<const Circle> existing) {
    return inner::find_pole(p, existing, &p == &poly ? &edges : nullptr);
  });
}

Result<SPSurrogate> new_sp_surrogate(const SimplePolygon& poly, const SPSurrogateConfig& config) {
  float ratio = config.fail_fast_pole_area_ratio;
  // Written as a negated range so that a NaN ratio, which fails both comparisons, is rejected too.
  if (!(ratio >= 0.0f && ratio <= 1.0f))
    return input_error("fail-fast pole area ratio must be between 0.0 and 1.0");
  SPSurrogate s;
  s.hull_indices = convex_hull_indices(poly);
  s.hull_area = hull_signed_area(poly, s.hull_indices);
  auto poles = inner::generate_poles(poly, config.pole_stop_rules);
  if (!poles) return torvane::unexpected<CollisionError>(std::move(poles).error());
  s.poles = std::move(*poles);
  s.fail_fast_pole_count = fail_fast_count(s.poles, ratio, poly.area);
  // Comes after the poles and their count are stored in s, because fail_fast_poles takes its poles
  // from s.
  auto piers = inner::generate_piers(poly, config.fail_fast_pier_count, fail_fast_poles(s));
  if (!piers) return torvane::unexpected<CollisionError>(std::move(piers).error());
  s.piers = std::move(*piers);
  s.config = config;
  s.hull_reversed = false;
  return s;
}

Result<void> generate_polygon_surrogate(SimplePolygon& poly, const SPSurrogateConfig& config) {
  // Compares the configuration alone, not the points: code that changes the outline must clear the
  // surrogate itself to have it generated again.
  if (poly.surrogate && poly.surrogate->config == config) return {};
  auto s = inner::new_sp_surrogate(poly, config);
  if (!s) return torvane::unexpected<CollisionError>(std::move(s).error());
  // Assigned only after the whole surrogate has succeeded, which is what keeps the old one in
  // place on an error.
  poly.surrogate = std::move(*s);
  return {};
}

}  // namespace inner

Result<SPSurrogate> new_sp_surrogate(const SimplePolygon& poly, const SPSurrogateConfig& config) {
  return guard_invariants([&] { return inner::new_sp_surrogate(poly, config); });
}

Result<void> generate_polygon_surrogate(SimplePolygon& poly, const SPSurrogateConfig& config) {
  return guard_invariants([&] { return inner::generate_polygon_surrogate(poly, config); });
}

Result<std::vector<Circle>> generate_poles(const SimplePolygon& poly, const PoleStopRules& rules) {
  return guard_invariants([&] { return inner::generate_poles(poly, rules); });
}

}  // namespace torvane::collision
