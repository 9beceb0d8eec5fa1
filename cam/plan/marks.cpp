/*
 * Collects the parts' marks in sheet coordinates and turns them into marking ops by a greedy walk.
 * emit_marks measures the remaining marks from the head position, draws the nearest and measures
 * again from where that one ended. This keeps each single move short but does not promise the
 * shortest route overall.
 */
#include "cam/plan/marks.hpp"

#include <limits>

#include "base/order.hpp"
#include "cam/offset/plane.hpp"
#include "cam/offset/start.hpp"
#include "cam/offset/walks.hpp"
#include "geometry/place.hpp"

namespace torvane::cam {

std::vector<kernel::Pline> sheet_marks(std::span<const PlacedPart> copies) {
  std::vector<kernel::Pline> out;
  for (const PlacedPart& c : copies) {
    if (!c.part) continue;
    const P ref = geometry::part_reference_point(*c.part);
    for (const geometry::Mark& m : c.part->marks) out.push_back(geometry::place_polyline(c.placement, ref, m.pline));
  }
  return out;
}

MarkChoice mark_distance(const kernel::Pline& mark, std::size_t index, P at) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (mark.closed) {
    const auto near = kernel::pline_closest_point(mark, at);
    return MarkChoice{index, near ? near->distance : inf, false};
  }
  if (mark.vertices.empty()) return MarkChoice{index, inf, false};
  const double first = distance(at, kernel::vertex_point(mark.vertices.front()));
  const double last = distance(at, kernel::vertex_point(mark.vertices.back()));
  // Ends at 5 and 3 mm give 3 and a reversed mark; at equal distances the mark keeps its
  // direction.
  return first > last ? MarkChoice{index, last, true} : MarkChoice{index, first, false};
}

MarkChoice nearest_mark(std::span<const kernel::Pline> marks, std::size_t from, P at, MarkChoice choice) {
  for (std::size_t i = from; i < marks.size(); ++i) {
    const MarkChoice c = mark_distance(marks[i], i, at);
    if (base::total_less(c.distance, choice.distance)) choice = c;
  }
  return choice;
}

void emit_marks(std::vector<kernel::Pline> marks, double feed, P& at, std::vector<ToolpathOp>& ops) {
  if (marks.empty()) return;
  ops.emplace_back(Comment{"Marks"});
  while (!marks.empty()) {
    // Starting from mark 0 gives a valid index even when no distance is finite, so each turn still
    // removes one mark.
    const MarkChoice k = nearest_mark(marks, 1, at, mark_distance(marks[0], 0, at));
    kernel::Pline pl = std::move(marks[k.index]);
    // Taking A from A, B, C leaves C, B, and later ties follow that order. When the last mark is
    // taken there is no slot to refill, and the test avoids moving it onto itself.
    if (k.index + 1 != marks.size()) marks[k.index] = std::move(marks.back());
    marks.pop_back();
    // A closed mark can start anywhere, so it is turned to begin at the point nearest the head.
    if (pl.closed) {
      if (const auto near = kernel::pline_closest_point(pl, at)) pl = loop_starting_at(pl, near->point);
    } else if (k.reverse) {
      kernel::pline_invert(pl);
    }
    if (pl.vertices.empty()) continue;
    const P first = kernel::vertex_point(pl.vertices.front());
    ops.emplace_back(Rapid{first});
    ops.emplace_back(MarkOn{first});
    at = first;
    for (const Seg& s : pline_to_segs(pl)) {
      ops.emplace_back(Cut{s, feed, CutKind::Mark});
      at = seg_to(s);
    }
    ops.emplace_back(MarkOff{});
  }
}

}  // namespace torvane::cam
