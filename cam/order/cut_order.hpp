// The order in which a sheet's parts are cut, and inside a part the order of
// its inner cuts, so that the head travels little between cuts: a greedy
// nearest-entry walk improved by segment reversals and by moving single
// stragglers to where they add least, the better of the two by
// real travel. A part's outline is always its last cut. Also the choice of
// the smallest hole that holds a part.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// The two ends of one cut: its pierce point and where it ends.
struct CutEnds {
  P start;
  P end;
};

// The cuts of one part: its inner cuts (list order is the first choice on
// ties), then its outline.
struct CutGroup {
  std::optional<CutEnds> outline;
  std::vector<CutEnds> inner;
};

struct GroupRoute {
  std::vector<std::size_t> order;  // indices into the group's inner cuts
  double travel_mm = 0.0;          // air moves only
  P end;  // the outline's end, else the last inner end, else the given point
};

// The cutting order of the groups from `start`, as indices into `groups`;
// groups with no cut are left out, every other appears once.
std::vector<std::size_t> order_cuts(std::span<const CutGroup> groups, P start);

// The group's inner cuts nearest-first from `from`, then its outline.
GroupRoute plan_group_route(const CutGroup& group, P from);

// --- the steps of order_cuts -------------------------------------------------

// True when squared distance `candidate` is strictly nearer than `best` in
// total order; a NaN (of either sign) is never nearer and loses to every
// number.
bool strictly_nearer(double candidate, double best);

// Ascending positions of the groups that have an outline or an inner cut.
std::vector<std::size_t> groups_with_cuts(std::span<const CutGroup> groups);

// The position in `remaining` (indices into `inner`) of the cut whose start
// is nearest to `head`, the earliest on ties. `remaining` is not empty.
std::size_t nearest_item(std::span<const std::size_t> remaining, std::span<const CutEnds> inner,
                         P head);

// Where a group is entered from `head`: its nearest inner cut's start, else
// its outline's start; none for a group without cuts.
std::optional<P> group_entry(const CutGroup& group, P head);

// The position in `remaining` (indices into `groups`) of the group whose
// entry point is nearest to `head`, the earliest on ties; none when no group
// there has an entry point.
std::optional<std::size_t> nearest_group(std::span<const std::size_t> remaining,
                                         std::span<const CutGroup> groups, P head);

// The greedy walk alone.
std::vector<std::size_t> greedy_cut_order(std::span<const CutGroup> groups, P start);

// Air travel of cutting the groups in `order` from `start`, each routed by
// plan_group_route from the previous route's end.
double order_travel(std::span<const CutGroup> groups, std::span<const std::size_t> order, P start);

// --- holes that hold parts ---------------------------------------------------

// A hole offered as the one holding a part: which copy and which of its
// holes, with the hole's box and loop (the loop outlives the choice).
struct HoleChoice {
  std::size_t copy_index = 0;
  std::size_t hole_index = 0;
  kernel::Rect box;
  const kernel::Pline* loop = nullptr;
};

// One step of the fold over candidate holes for a part whose outline has box
// `outline_box` and first vertex `first_vertex`: the candidate when its box
// holds the outline's box (inclusive), its loop holds the first vertex and
// its box area is strictly smaller than the current choice's; else the
// current choice.
std::optional<HoleChoice> prefer_smaller_enclosing_hole(const kernel::Rect& outline_box,
                                                        P first_vertex,
                                                        const std::optional<HoleChoice>& current,
                                                        const HoleChoice& candidate);

}  // namespace torvane::cam
