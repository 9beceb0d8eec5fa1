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

// The travel between groups as the walk really makes it: from where one
// group's route ends to where the next is entered from there, from `start`
// for the first. Each group's end is taken as its route's from its own
// entry, which is its outline's end whenever it has an outline.
class Legs {
 public:
  Legs(std::span<const CutGroup> groups, P start) : groups_(groups), start_(start), ends_(groups.size()) {
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (const std::optional<P> e = group_entry(groups[g], start)) ends_[g] = plan_group_route(groups[g], *e).end;
  }
  static constexpr std::size_t from_start = std::numeric_limits<std::size_t>::max();
  double operator()(std::size_t a, std::size_t b) const {
    const P from = a == from_start ? start_ : ends_[a];
    const std::optional<P> e = group_entry(groups_[b], from);
    if (!e) return 0.0;
    const double dx = e->x - from.x, dy = e->y - from.y;
    return std::sqrt(dx * dx + dy * dy);
  }

 private:
  std::span<const CutGroup> groups_;
  P start_;
  std::vector<P> ends_;
};

// One pass that takes each group in turn out of the order and puts it back
// where it adds the least travel, between two others or at the end, when
// that saves more than 1e-5: the nearest-first walk leaves a straggler
// behind for last, far from where the head then stands. True when
// something moved.
bool relocation_pass(std::vector<std::size_t>& o, const Legs& leg) {
  const std::size_t n = o.size();
  bool changed = false;
  // Only a group reached or left by a jump longer than twice the mean leg
  // counts as left behind.
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) total += leg(i == 0 ? Legs::from_start : o[i - 1], o[i]);
  const double jump = n > 0 ? 2.0 * total / static_cast<double>(n) : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t g = o[i];
    const std::size_t prev = i == 0 ? Legs::from_start : o[i - 1];
    const double in = leg(prev, g), out = i + 1 < n ? leg(g, o[i + 1]) : 0.0;
    if (in <= jump && out <= jump) continue;
    double saved = in;
    if (i + 1 < n) saved += out - leg(prev, o[i + 1]);
    // The order without group i is o with o[i] left out: its k-th group.
    auto rest = [&](std::size_t k) { return o[k < i ? k : k + 1]; };
    // Put back before the rest's j-th group (at the end for j == n - 1).
    std::size_t best = i;
    double best_cost = saved - 0.00001;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const std::size_t a = j == 0 ? Legs::from_start : rest(j - 1);
      double cost = leg(a, g);
      if (cost >= best_cost) continue;
      if (j + 1 < n) cost += leg(g, rest(j)) - leg(a, rest(j));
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

// One pass over the longest jumps of the order: the stretch of up to
// `most_moved` groups just after such a jump, or just before it, is taken
// out and put back where it adds the least travel, when that saves more
// than 1e-5: a cluster the walk passed by is otherwise cut last, after a
// flight back across the sheet. True when something moved.
bool stretch_move_pass(std::vector<std::size_t>& o, const Legs& leg) {
  constexpr std::size_t most_jumps = 8, most_moved = 64;
  const std::size_t n = o.size();
  if (n < 3) return false;
  auto before = [&](std::size_t k) { return k == 0 ? Legs::from_start : o[k - 1]; };
  // The jumps into group m, longest first, longer than twice the mean.
  std::vector<std::pair<double, std::size_t>> jumps;
  std::vector<double> into(n);  // the leg into each group
  double total = 0.0;
  for (std::size_t m = 0; m < n; ++m) {
    into[m] = leg(before(m), o[m]);
    jumps.push_back({into[m], m});
    total += into[m];
  }
  std::sort(jumps.begin(), jumps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t q = 0; q < std::min(most_jumps, n); ++q) {
    if (jumps[q].first <= 2.0 * total / static_cast<double>(n)) break;
    const std::size_t m = jumps[q].second;
    // The stretch [i, j) goes before group k of the order (k outside it).
    std::size_t best_i = 0, best_j = 0, best_k = 0;
    double best_gain = 0.00001;
    auto try_stretch = [&](std::size_t i, std::size_t j) {
      const std::size_t first = o[i], last = o[j - 1], prev = before(i);
      double saved = into[i];
      if (j < n) saved += into[j] - leg(prev, o[j]);
      for (std::size_t k = 0; k <= n; ++k) {
        if (k >= i && k <= j) continue;
        const std::size_t x = before(k);
        double cost = leg(x, first);
        if (saved - cost <= best_gain) continue;
        if (k < n) cost += leg(last, o[k]) - into[k];
        if (saved - cost > best_gain) {
          best_gain = saved - cost;
          best_i = i;
          best_j = j;
          best_k = k;
        }
      }
    };
    for (std::size_t len = 1; len <= most_moved; ++len) {
      if (m + len <= n) try_stretch(m, m + len);
      if (m >= len) try_stretch(m - len, m);
    }
    if (best_j == 0) continue;
    std::vector<std::size_t> out;
    out.reserve(n);
    for (std::size_t k = 0; k <= n; ++k) {
      if (k == best_k) out.insert(out.end(), o.begin() + static_cast<std::ptrdiff_t>(best_i),
                                  o.begin() + static_cast<std::ptrdiff_t>(best_j));
      if (k < n && (k < best_i || k >= best_j)) out.push_back(o[k]);
    }
    o.swap(out);
    return true;
  }
  return false;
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
  for (int pass = 0; pass < most_passes; ++pass)
    if (!reversal_pass(improved, points, start)) break;
  const double greedy_travel = order_travel(groups, greedy, start);
  const double improved_travel = improved == greedy ? greedy_travel : order_travel(groups, improved, start);
  std::vector<std::size_t> best = improved_travel < greedy_travel ? improved : greedy;
  const double best_travel = std::min(greedy_travel, improved_travel);
  // Then, by the travel between the groups as it is really made, the
  // stragglers and the clusters passed by go where they add least.
  const Legs legs(groups, start);
  std::vector<std::size_t> mended = best;
  constexpr int most_rounds = 4, most_stretch_moves = 16;
  for (int round = 0; round < most_rounds; ++round) {
    bool moved = relocation_pass(mended, legs);
    for (int k = 0; k < most_stretch_moves && stretch_move_pass(mended, legs); ++k) moved = true;
    if (!moved) break;
  }
  if (mended == best) return best;
  return order_travel(groups, mended, start) < best_travel ? mended : best;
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
