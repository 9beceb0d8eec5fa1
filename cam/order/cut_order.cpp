#include "cam/order/cut_order.hpp"

#include <algorithm>
#include <cmath>

#include "base/order.hpp"
#include "cam/offset/plane.hpp"

namespace torvane::cam {

namespace {

// The point that steers the reversal pass: the outline's start, else the
// first inner cut's start, else the start point.
P representative_point(const CutGroup& g, P start) {
  if (g.outline) return g.outline->start;
  if (!g.inner.empty()) return g.inner.front().start;
  return start;
}

// One pass over the open path start -> o[0] -> ... -> o[n-1]: reverses each
// stretch o[i..j-1] whose reversal shortens the path by more than 1e-5 at
// once, and goes on with the changed order. True when something turned.
bool reversal_pass(std::vector<std::size_t>& o, std::span<const P> points, P start) {
  const std::size_t n = o.size();
  bool changed = false;
  for (std::size_t i = 0; i + 2 <= n; ++i) {
    for (std::size_t j = i + 2; j <= n; ++j) {
      const P prev = i == 0 ? start : points[o[i - 1]];
      const P a = points[o[i]];
      const P b = points[o[j - 1]];
      double change = distance(prev, b) - distance(prev, a);
      if (j < n) {
        const P next = points[o[j]];
        change += distance(a, next) - distance(b, next);
      }
      if (change < -0.00001) {
        std::reverse(o.begin() + static_cast<std::ptrdiff_t>(i),
                     o.begin() + static_cast<std::ptrdiff_t>(j));
        changed = true;
      }
    }
  }
  return changed;
}

// One pass that takes each stop in turn out of the open path and puts it
// back where it adds the least travel, between two others or at the end,
// when that shortens the path by more than 1e-5: the nearest-first walk
// leaves a straggler behind for last, far from where the head then stands.
// True when something moved.
bool relocation_pass(std::vector<std::size_t>& o, std::span<const P> points, P start) {
  const std::size_t n = o.size();
  // Plain square roots: this pass measures every stop against every gap.
  auto dist = [](P p, P q) { return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y)); };
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const P cur = points[o[i]];
    const P prev = i == 0 ? start : points[o[i - 1]];
    double saved = dist(prev, cur);
    if (i + 1 < n) saved += dist(cur, points[o[i + 1]]) - dist(prev, points[o[i + 1]]);
    // The path without stop i is o with o[i] left out: its k-th stop.
    auto rest = [&](std::size_t k) { return points[o[k < i ? k : k + 1]]; };
    // Put back before the rest's j-th stop (at the end for j == n - 1).
    std::size_t best = i;
    double best_cost = saved - 0.00001;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const P a = j == 0 ? start : rest(j - 1);
      double cost = dist(a, cur);
      if (j + 1 < n) cost += dist(cur, rest(j)) - dist(a, rest(j));
      if (cost < best_cost) {
        best_cost = cost;
        best = j;
      }
    }
    if (best == i) continue;
    const auto at = [&](std::size_t k) { return o.begin() + static_cast<std::ptrdiff_t>(k); };
    if (best < i)
      std::rotate(at(best), at(i), at(i + 1));
    else
      std::rotate(at(i), at(i + 1), at(best + 1));
    changed = true;
  }
  return changed;
}

}  // namespace

bool strictly_nearer(double candidate, double best) {
  if (std::isnan(candidate)) return false;
  return std::isnan(best) || base::total_less(candidate, best);
}

std::vector<std::size_t> groups_with_cuts(std::span<const CutGroup> groups) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].outline || !groups[i].inner.empty()) out.push_back(i);
  return out;
}

std::size_t nearest_item(std::span<const std::size_t> remaining, std::span<const CutEnds> inner,
                         P head) {
  std::size_t best = 0;
  double best_d = squared_distance(head, inner[remaining[0]].start);
  for (std::size_t k = 1; k < remaining.size(); ++k) {
    const double d = squared_distance(head, inner[remaining[k]].start);
    if (strictly_nearer(d, best_d)) {
      best = k;
      best_d = d;
    }
  }
  return best;
}

std::optional<P> group_entry(const CutGroup& group, P head) {
  if (!group.inner.empty()) {
    std::size_t best = 0;
    double best_d = squared_distance(head, group.inner[0].start);
    for (std::size_t k = 1; k < group.inner.size(); ++k) {
      const double d = squared_distance(head, group.inner[k].start);
      if (strictly_nearer(d, best_d)) {
        best = k;
        best_d = d;
      }
    }
    return group.inner[best].start;
  }
  if (group.outline) return group.outline->start;
  return std::nullopt;
}

std::optional<std::size_t> nearest_group(std::span<const std::size_t> remaining,
                                         std::span<const CutGroup> groups, P head) {
  std::optional<std::size_t> best;
  double best_d = 0.0;
  for (std::size_t k = 0; k < remaining.size(); ++k) {
    const std::optional<P> entry = group_entry(groups[remaining[k]], head);
    if (!entry) continue;
    const double d = squared_distance(head, *entry);
    if (!best || strictly_nearer(d, best_d)) {
      best = k;
      best_d = d;
    }
  }
  return best;
}

GroupRoute plan_group_route(const CutGroup& group, P from) {
  GroupRoute r;
  std::vector<std::size_t> remaining(group.inner.size());
  for (std::size_t i = 0; i < remaining.size(); ++i) remaining[i] = i;
  r.order.reserve(remaining.size());
  P at = from;
  while (!remaining.empty()) {
    const std::size_t k = nearest_item(remaining, group.inner, at);
    const CutEnds& c = group.inner[remaining[k]];
    r.travel_mm += distance(at, c.start);
    r.order.push_back(remaining[k]);
    at = c.end;
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
  }
  if (group.outline) {
    r.travel_mm += distance(at, group.outline->start);
    at = group.outline->end;
  }
  r.end = at;
  return r;
}

std::vector<std::size_t> greedy_cut_order(std::span<const CutGroup> groups, P start) {
  std::vector<std::size_t> remaining = groups_with_cuts(groups);
  std::vector<std::size_t> order;
  order.reserve(remaining.size());
  P at = start;
  while (!remaining.empty()) {
    const std::optional<std::size_t> k = nearest_group(remaining, groups, at);
    if (!k) break;
    const std::size_t g = remaining[*k];
    order.push_back(g);
    at = plan_group_route(groups[g], at).end;
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*k));
  }
  return order;
}

double order_travel(std::span<const CutGroup> groups, std::span<const std::size_t> order, P start) {
  double travel = 0.0;
  P at = start;
  for (const std::size_t g : order) {
    const GroupRoute r = plan_group_route(groups[g], at);
    travel += r.travel_mm;
    at = r.end;
  }
  return travel;
}

std::vector<std::size_t> order_cuts(std::span<const CutGroup> groups, P start) {
  std::vector<std::size_t> greedy = greedy_cut_order(groups, start);
  if (greedy.size() < 2) return greedy;
  std::vector<P> points(groups.size());
  for (const std::size_t g : greedy) points[g] = representative_point(groups[g], start);
  std::vector<std::size_t> improved = greedy;
  constexpr int most_passes = 200;
  constexpr int most_rounds = 2;
  for (int round = 0; round < most_rounds; ++round) {
    for (int pass = 0; pass < most_passes; ++pass)
      if (!reversal_pass(improved, points, start)) break;
    if (!relocation_pass(improved, points, start)) break;
  }
  if (improved == greedy) return greedy;
  const double greedy_travel = order_travel(groups, greedy, start);
  const double improved_travel = order_travel(groups, improved, start);
  return improved_travel < greedy_travel ? improved : greedy;
}

std::optional<HoleChoice> prefer_smaller_enclosing_hole(const kernel::Rect& outline_box,
                                                        P first_vertex,
                                                        const std::optional<HoleChoice>& current,
                                                        const HoleChoice& candidate) {
  const kernel::Rect& b = candidate.box;
  const bool holds_box = b.min.x <= outline_box.min.x && b.min.y <= outline_box.min.y &&
                         b.max.x >= outline_box.max.x && b.max.y >= outline_box.max.y;
  if (!holds_box || candidate.loop == nullptr ||
      kernel::pline_winding_number(*candidate.loop, first_vertex) == 0)
    return current;
  if (!current) return candidate;
  auto area = [](const kernel::Rect& r) { return (r.max.x - r.min.x) * (r.max.y - r.min.y); };
  return area(b) < area(current->box) ? std::optional<HoleChoice>(candidate) : current;
}

}  // namespace torvane::cam
