#include "geometry/classify.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include "base/order.hpp"
#include "kernel/box_index.hpp"

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;
using kernel::Rect;

// How far a container's box may fall short of the loop's box.
constexpr double box_slack = 0.025;

bool box_may_hold(const LoopInfo& outer, const LoopInfo& inner) {
  return outer.bbox.min.x - box_slack <= inner.bbox.min.x &&
         outer.bbox.min.y - box_slack <= inner.bbox.min.y &&
         inner.bbox.max.x <= outer.bbox.max.x + box_slack &&
         inner.bbox.max.y <= outer.bbox.max.y + box_slack && inner.area < outer.area;
}

bool finite_rect(const Rect& r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) &&
         std::isfinite(r.max.y);
}

// Every loop under its box widened by the slack, the same sums as the box
// test; loops whose widened box is not finite are listed apart.
kernel::BoxIndex build_index(std::span<const LoopInfo> loops, std::vector<std::size_t>& unindexed) {
  std::vector<kernel::BoxEntry> entries;
  entries.reserve(loops.size());
  for (std::size_t j = 0; j < loops.size(); ++j) {
    const Rect& b = loops[j].bbox;
    const Rect widened{{b.min.x - box_slack, b.min.y - box_slack}, {b.max.x + box_slack, b.max.y + box_slack}};
    if (finite_rect(widened)) {
      entries.push_back({widened, static_cast<std::uint32_t>(j)});
    } else {
      unindexed.push_back(j);
    }
  }
  return kernel::BoxIndex(entries);
}

bool holds_samples(const LoopInfo& outer, const std::vector<P>& samples) {
  std::size_t inside = 0;
  for (const P& s : samples) {
    if (kernel::pline_contains_point(outer.pline, s)) ++inside;
  }
  return 2 * inside > samples.size();
}

// A sliver chain is an open chain forced shut that encloses no real width.
bool is_sliver_chain(const LoopInfo& loop) {
  return loop.gap_at.has_value() && kernel::pline_is_sliver(loop.pline);
}

OpenLine open_line_of(const LoopInfo& loop) {
  OpenLine line{loop.pline, *loop.gap_at};
  line.pline.closed = false;
  return line;
}

// A copy of the loop running the wanted way: counter-clockwise for an outline,
// clockwise for a hole. Open polylines stay as they are.
Pline outline_copy(const Pline& pl) {
  Pline out = pl;
  if (out.closed && kernel::pline_signed_area(out) < 0.0) kernel::pline_invert(out);
  return out;
}

Pline hole_copy(const Pline& pl) {
  Pline out = pl;
  if (out.closed && kernel::pline_signed_area(out) >= 0.0) kernel::pline_invert(out);
  return out;
}

P lower_left(const Pline& pl) {
  const std::optional<Rect> box = kernel::pline_extents(pl);
  return box ? box->min : P{0.0, 0.0};
}

bool lower_left_less(P a, P b) {
  if (base::total_less(a.x, b.x)) return true;
  if (base::total_less(b.x, a.x)) return false;
  return base::total_less(a.y, b.y);
}

// Stable sort of items by the lower-left corner of the box of pline_of(item).
template <class T, class F>
void sort_by_lower_left(std::vector<T>& items, F pline_of) {
  std::vector<std::pair<P, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(lower_left(pline_of(items[i])), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return lower_left_less(a.first, b.first); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

}  // namespace

std::vector<P> loop_sample_points(const Pline& pl) {
  std::vector<P> out;
  const std::size_t n = kernel::pline_segment_count(pl);
  if (n == 0) return out;
  const std::size_t picks[3] = {0, n / 3, 2 * n / 3};
  for (std::size_t k = 0; k < 3; ++k) {
    if (k > 0 && picks[k] == picks[k - 1]) continue;
    const std::size_t i = picks[k];
    out.push_back(kernel::arc_midpoint(pl.vertices[i],
                                       kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)])));
  }
  return out;
}

std::vector<LoopInfo> sorted_loop_list(HealedGeometry geometry) {
  std::vector<LoopInfo> loops;
  loops.reserve(geometry.loops.size() + geometry.open_chains.size());
  const auto add = [&loops](Pline&& pl, std::optional<P> gap_at) {
    const std::optional<Rect> box = kernel::pline_extents(pl);
    if (!box) return;
    const double area = std::abs(kernel::pline_signed_area(pl));
    loops.push_back(LoopInfo{gap_at, std::move(pl), *box, area});
  };
  for (Pline& pl : geometry.loops) add(std::move(pl), std::nullopt);
  for (OpenChain& chain : geometry.open_chains) {
    Pline pl = std::move(chain.pline);
    // Forced shut by a straight segment back to the first vertex.
    if (!pl.vertices.empty()) pl.vertices.back().bulge = 0.0;
    pl.closed = true;
    const P gap{(chain.start.x + chain.end.x) / 2.0, (chain.start.y + chain.end.y) / 2.0};
    add(std::move(pl), gap);
  }
  std::stable_sort(loops.begin(), loops.end(), [](const LoopInfo& a, const LoopInfo& b) {
    return base::total_less(b.area, a.area);
  });
  return loops;
}

LoopNesting nest_loops(std::span<const LoopInfo> loops) {
  const std::size_t n = loops.size();
  LoopNesting out;
  out.parent.assign(n, std::nullopt);
  out.depth.assign(n, 0);
  // The smallest of the larger loops are tried first, so the first container
  // found is the tightest one. The nearest few earlier loops are screened one
  // by one (a nested drawing finds its parent there); the earlier loops beyond
  // them come from a box index, which yields every loop whose slack-widened
  // box meets this one's (all that the box test can pass, and more), and are
  // then tried in the same falling order, so the result is that of screening
  // every earlier loop.
  constexpr std::size_t near_scan = 32;
  std::optional<kernel::BoxIndex> index;
  std::vector<std::size_t> unindexed;  // widened boxes the index cannot hold
  std::vector<std::size_t> candidates;
  const bool indexable = n <= std::numeric_limits<std::uint32_t>::max();

  for (std::size_t i = 0; i < n; ++i) {
    const LoopInfo& inner = loops[i];
    std::vector<P> samples;
    bool sampled = false;
    const auto contains = [&](std::size_t j) {
      if (!box_may_hold(loops[j], inner)) return false;
      if (!sampled) {
        samples = loop_sample_points(inner.pline);
        sampled = true;
      }
      return holds_samples(loops[j], samples);
    };
    const auto take = [&](std::size_t j) {
      out.parent[i] = j;
      out.depth[i] = out.depth[j] + 1;
    };

    const std::size_t far = i > near_scan ? i - near_scan : 0;  // loops below this are far
    bool found = false;
    for (std::size_t j = i; j-- > far;) {
      if (contains(j)) {
        take(j);
        found = true;
        break;
      }
    }
    if (found || far == 0) continue;

    candidates.clear();
    if (indexable && finite_rect(inner.bbox)) {
      if (!index) index = build_index(loops, unindexed);
      index->visit(inner.bbox, [&](std::uint32_t j) {
        if (j < far) candidates.push_back(j);
        return true;
      });
      for (std::size_t j : unindexed) {
        if (j < far) candidates.push_back(j);
      }
      std::sort(candidates.begin(), candidates.end(), std::greater<>());
    } else {
      for (std::size_t j = far; j-- > 0;) candidates.push_back(j);
    }
    for (std::size_t j : candidates) {
      if (contains(j)) {
        take(j);
        break;
      }
    }
  }
  return out;
}

Classification classify_loops(HealedGeometry geometry) {
  const std::vector<LoopInfo> loops = sorted_loop_list(std::move(geometry));
  const LoopNesting nesting = nest_loops(loops);
  const std::size_t n = loops.size();

  Classification out;
  std::vector<std::optional<std::size_t>> part_of(n);

  // Outlines: loops at even depth.
  for (std::size_t i = 0; i < n; ++i) {
    if (nesting.depth[i] % 2 != 0) continue;
    const LoopInfo& loop = loops[i];
    if (is_sliver_chain(loop)) {
      // An open line lying in a hole of a part stays with that part.
      std::optional<std::size_t> owner;
      if (const auto p = nesting.parent[i]) {
        if (const auto g = nesting.parent[*p]) owner = part_of[*g];
      }
      if (owner) {
        out.parts[*owner].gaps.push_back(*loop.gap_at);
        out.parts[*owner].open_lines.push_back(open_line_of(loop));
      } else {
        out.stray_gaps.push_back(*loop.gap_at);
      }
      continue;
    }
    PartLoops part;
    part.outer = outline_copy(loop.pline);
    if (loop.gap_at) part.gaps.push_back(*loop.gap_at);
    part_of[i] = out.parts.size();
    out.parts.push_back(std::move(part));
  }

  // Holes: loops at odd depth, once every part exists.
  for (std::size_t i = 0; i < n; ++i) {
    if (nesting.depth[i] % 2 == 0) continue;
    const LoopInfo& loop = loops[i];
    const std::optional<std::size_t> owner = part_of[*nesting.parent[i]];
    if (!owner) {
      // Its parent became no part: the loop goes, its gap point is reported.
      if (loop.gap_at) out.stray_gaps.push_back(*loop.gap_at);
      continue;
    }
    PartLoops& part = out.parts[*owner];
    if (loop.gap_at) part.gaps.push_back(*loop.gap_at);
    if (is_sliver_chain(loop)) {
      part.open_lines.push_back(open_line_of(loop));
    } else {
      part.holes.push_back(hole_copy(loop.pline));
    }
  }

  for (PartLoops& part : out.parts) {
    sort_by_lower_left(part.holes, [](const Pline& pl) -> const Pline& { return pl; });
  }
  sort_by_lower_left(out.parts, [](const PartLoops& p) -> const Pline& { return p.outer; });
  return out;
}

}  // namespace torvane::geometry
