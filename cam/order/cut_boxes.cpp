/*
 * Replays the ops in order while tracking the head position, since a segment carries its end but
 * not its start, and joins the box of each counted segment. One walk opens a box per run and
 * closes it when the torch or marker goes off; the other keeps a single box for the whole list.
 * Both start the head at the origin, and ops that are not counted must still move it, or the next
 * segment would be measured from the wrong place.
 */
#include "cam/order/cut_boxes.hpp"

#include <cmath>
#include <numbers>

#include "base/overloaded.hpp"
#include "cam/offset/arc_sweep.hpp"

namespace torvane::cam {

namespace {

// A coordinate that is not a number leaves the box's as it was.
void join(kernel::Rect& box, const kernel::Rect& other) {
  // fmin and fmax return the other operand when one is NaN, whereas the result of std::min and
  // std::max would depend on argument order.
  box.min.x = std::fmin(box.min.x, other.min.x);
  box.min.y = std::fmin(box.min.y, other.min.y);
  box.max.x = std::fmax(box.max.x, other.max.x);
  box.max.y = std::fmax(box.max.y, other.max.y);
}

void join_point(kernel::Rect& box, P p) { join(box, kernel::Rect{p, p}); }

void join_into(std::optional<kernel::Rect>& box, const kernel::Rect& other) {
  if (box)
    join(*box, other);
  else
    box = other;
}

}  // namespace

kernel::Rect segment_box(P start, const Seg& seg) {
  const P to = seg_to(seg);
  kernel::Rect box{start, start};
  join_point(box, to);
  const auto* arc = std::get_if<Arc>(&seg);
  if (!arc) return box;
  constexpr double full = 2.0 * std::numbers::pi;
  const P c = arc->center;
  const double r = std::hypot(start.x - c.x, start.y - c.y);
  const double theta = std::atan2(start.y - c.y, start.x - c.x);
  const double sweep = std::fabs(arc_sweep_angle(start, to, c, arc->ccw));
  const struct {
    double phi;
    P dir;
  } axes[] = {{0.0, {1, 0}},
              {std::numbers::pi / 2, {0, 1}},
              {std::numbers::pi, {-1, 0}},
              {3 * std::numbers::pi / 2, {0, -1}}};
  for (const auto& a : axes) {
    // Angle travelled from the start to this axis in the arc's own direction. fmod keeps the
    // dividend's sign, so a negative result gets a full turn added. A ccw quarter arc starting at
    // 45° has the 90° axis 45° along, within its sweep; the 0° axis gives -45°, so 315°, and is
    // skipped.
    double along = std::fmod(arc->ccw ? a.phi - theta : theta - a.phi, full);
    if (along < 0.0) along += full;
    if (sweep >= along) join_point(box, c + r * a.dir);
  }
  return box;
}

std::vector<kernel::Rect> cut_run_boxes(std::span<const ToolpathOp> ops, double width) {
  std::vector<kernel::Rect> out;
  std::optional<kernel::Rect> open;
  P at{0.0, 0.0};
  auto along = [&](const Seg& seg) {
    join_into(open, segment_box(at, seg));
    at = seg_to(seg);
  };
  auto emit = [&] {
    if (open) out.push_back(*open);
    open.reset();
  };
  for (const ToolpathOp& op : ops) {
    std::visit(base::Overloaded{
                   [&](const Rapid& o) { at = o.to; },
                   [&](const Pierce& o) {
                     // Sets the box instead of joining, so a run with no cuts still yields a
                     // square of side `width` around its pierce point.
                     open = kernel::Rect{o.at, o.at};
                     at = o.at;
                   },
                   [&](const MarkOn& o) {
                     open = kernel::Rect{o.at, o.at};
                     at = o.at;
                   },
                   [&](const Cut& o) { along(o.seg); },
                   [&](const TiltCut& o) { along(o.seg); },
                   [&](const Ramp& o) { at = seg_to(o.seg); },
                   [&](const TorchOff&) { emit(); },
                   [&](const MarkOff&) { emit(); },
                   [](const auto&) {},
               },
               op);
  }
  // Closes a run still open when the list ends; without one, nothing is added.
  emit();
  const double h = width / 2.0;
  for (kernel::Rect& b : out) b = grown_rect(b, h);
  return out;
}

std::optional<kernel::Rect> toolpath_cut_box(std::span<const ToolpathOp> ops) {
  std::optional<kernel::Rect> box;
  P at{0.0, 0.0};
  bool trim = false;
  auto along = [&](const Seg& seg, CutKind kind) {
    // The box needs `at` as the segment's start, so it is joined before the head moves on.
    if (kind != CutKind::Mark && !trim) join_into(box, segment_box(at, seg));
    at = seg_to(seg);
  };
  for (const ToolpathOp& op : ops) {
    std::visit(base::Overloaded{
                   [&](const Rapid& o) { at = o.to; },
                   [&](const MarkOn& o) { at = o.at; },
                   [&](const Pierce& o) {
                     at = o.at;
                     // Holds until the next Pierce; torch-off does not clear it.
                     trim = o.source.contour_id == no_part_contour_id;
                   },
                   [&](const Cut& o) { along(o.seg, o.kind); },
                   [&](const Ramp& o) { along(o.seg, o.kind); },
                   [&](const TiltCut& o) { along(o.seg, o.kind); },
                   [](const auto&) {},
               },
               op);
  }
  return box;
}

}  // namespace torvane::cam
