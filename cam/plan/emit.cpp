/*
 * Strings planned cuts into one op list by recursion through the nesting, and lists the ends of
 * those cuts for route planning. The emission record carries the head position, the visited flags
 * and the freed pieces from call to call, so the order of calls is the cutting order.
 * emit_copy_with_nested leaves the copy's own outline out, so emit_outline has to follow it for
 * the same copy.
 */
#include "cam/plan/emit.hpp"

#include <utility>

#include "cam/offset/plane.hpp"

namespace torvane::cam {

std::vector<CutGroup> cut_groups_of_copies(std::span<const CopyCuts> copies) {
  std::vector<CutGroup> out;
  out.reserve(copies.size());
  for (const CopyCuts& c : copies) {
    CutGroup g;
    if (c.outline) g.outline = CutEnds{c.outline->start, c.outline->end};
    for (const ContourCut& k : c.inner) g.inner.push_back(CutEnds{k.start, k.end});
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<CutGroup> cut_groups_at(std::span<const std::size_t> indices, std::span<const CutGroup> groups) {
  std::vector<CutGroup> out;
  out.reserve(indices.size());
  for (const std::size_t i : indices) out.push_back(groups[i]);
  return out;
}

std::vector<CutEnds> block_group_entries(std::span<const std::size_t> members,
                                         std::span<const CutGroup> groups) {
  std::vector<CutEnds> out;
  for (const std::size_t m : members) out.insert(out.end(), groups[m].inner.begin(), groups[m].inner.end());
  return out;
}

void emit_outline(Emission& e, std::size_t copy) {
  const auto& outline = e.cuts[copy].outline;
  // The flag is taken and cleared even for a copy without an outline, so it cannot carry over to
  // the next one.
  const bool after_slug = std::exchange(e.after_slug, false);
  if (!outline) return;
  std::optional<ContourCut> near;
  if (after_slug && e.outline_near) near = e.outline_near(copy, e.at);
  const ContourCut& cut = near ? *near : *outline;
  e.ops.insert(e.ops.end(), cut.ops.begin(), cut.ops.end());
  e.at = cut.end;
  // Records the op count after the cut: 10 ops before and 6 in the outline give 16, the index of
  // the first op that runs with the copy loose.
  e.freed.push_back(FreedAt{e.ops.size(), copy});
}

void emit_copy_with_nested(Emission& e, std::size_t copy) {
  std::vector<std::size_t> waiting = e.children[copy];
  while (!waiting.empty()) {
    std::optional<std::size_t> pick;
    double best = 0.0;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      const std::optional<P> reach = group_entry(e.groups[waiting[k]], e.at);
      if (!reach) continue;
      const double d = squared_distance(e.at, *reach);
      if (!pick || strictly_nearer(d, best)) {
        pick = k;
        best = d;
      }
    }
    // None of the copies still waiting has an entry to reach, so they are left unemitted here.
    if (!pick) break;
    const std::size_t child = waiting[*pick];
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(*pick));
    if (e.visited[child]) continue;
    e.visited[child] = true;
    emit_copy_with_nested(e, child);
    emit_outline(e, child);
  }
  e.ops.emplace_back(Comment{*e.names[copy]});
  const CopyCuts& own = e.cuts[copy];
  const GroupRoute route = plan_group_route(CutGroup{std::nullopt, e.groups[copy].inner}, e.at);
  e.after_slug = false;
  for (const std::size_t k : route.order) {
    e.ops.insert(e.ops.end(), own.inner[k].ops.begin(), own.inner[k].ops.end());
    // k is the cut's index in the copy's own list, not its place in the route, so it fits both the
    // cuts and the slug tags. after_slug is overwritten on each turn, so the last cut decides it.
    const std::size_t slug = e.slugs.empty() ? no_slug : e.slugs[copy][k];
    if (slug != no_slug) e.freed.push_back(FreedAt{e.ops.size(), slug});
    e.after_slug = slug != no_slug;
  }
  e.at = route.end;
}

}  // namespace torvane::cam
