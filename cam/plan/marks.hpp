// Marking every part before anything is cut: the sheet's marks placed with
// their copies, taken nearest-first from where the head stands.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "cam/plan/plan_records.hpp"

namespace torvane::cam {

// Every mark of every copy's part, placed with the copy, copies in order.
std::vector<kernel::Pline> sheet_marks(std::span<const PlacedPart> copies);

struct MarkChoice {
  std::size_t index = 0;
  double distance = 0.0;
  bool reverse = false;  // an open mark drawn from its last vertex
};

// The distance of a mark from `at`: a closed mark's nearest point, an open
// mark's nearer end (reversed only when the last is strictly nearer).
MarkChoice mark_distance(const kernel::Pline& mark, std::size_t index, P at);

// `choice`, or the first mark from `from` on that is strictly nearer.
MarkChoice nearest_mark(std::span<const kernel::Pline> marks, std::size_t from, P at, MarkChoice choice);

// The mark pass: a Comment "Marks", then each mark nearest-first (removed by
// moving the last mark into its slot) as Rapid, MarkOn, Mark cuts at `feed`,
// MarkOff. Nothing without marks. Moves `at` to the last mark's end.
void emit_marks(std::vector<kernel::Pline> marks, double feed, P& at, std::vector<ToolpathOp>& ops);

}  // namespace torvane::cam
