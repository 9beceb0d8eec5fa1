// Rapids that keep off the parts already cut free. On a torch table a part
// that has dropped free can tip up and catch the head travelling over it, so
// a rapid that would cross one goes round instead: the shortest way found
// through the rest of the sheet, corner to corner of the parts in the way and
// a little clear of their edges. Parts still held by the sheet, and the
// scrap, are free to cross.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "kernel/box_index.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// The parts cut free so far, as the travel sees them: each by its own lines
// and arcs, within a polygon of a few sides that bounds it.
class CutPartMap {
 public:
  // `clearance_mm`: the least a way round keeps from a part's edge;
  // `wide_mm`: what it keeps where the parts stand far enough apart (no
  // wider one when not more than `clearance_mm`).
  explicit CutPartMap(double clearance_mm, double wide_mm = 0.0);

  // A part now cut free, by its placed outline; its holes count as its own.
  // `tag` names it in `first_crossed`.
  void add(const kernel::Pline& outline, std::size_t tag = 0);
  std::size_t size() const { return parts_.size(); }

  // True when the straight move crosses the inside of a part cut free. A
  // part that holds either end of the move does not count: there is no
  // keeping off it.
  bool crosses(P from, P to) const;
  // The tag of a part the straight move crosses, as `crosses` counts them.
  std::optional<std::size_t> first_crossed(P from, P to) const;

  // The corners a rapid from `from` to `to` passes on its way round, in
  // order and without `to`; empty when the straight move crosses nothing or
  // no way round is found. An end of the move may stand closer to a part
  // than the clearance (a cut ends on its kerf path, half a kerf off the
  // part it freed); the rest of the way keeps the clearance at its corners.
  std::vector<P> detour(P from, P to) const;

 private:
  // One line or arc of an outline.
  struct Edge {
    P a;
    P b;
    bool arc = false;
    double bulge = 0.0;
    P center;
    double radius = 0.0;
  };
  struct Part {
    std::size_t tag = 0;
    kernel::Pline outline;    // counter-clockwise
    std::vector<Edge> edges;  // of the outline
    std::array<double, 24> reach{};  // how far each side of the bounding polygon lies along its normal
    std::vector<std::vector<P>> corners;  // the bounding polygon's, grown by each clearance
    kernel::Rect box;         // of the bounding polygon
  };
  // A place a way round may bend, with its neighbours on the polygon it
  // stands off when `wraps`, and the part it stands off (-1 for an end).
  struct Corner {
    P at;
    P before;
    P after;
    bool wraps = false;
    std::ptrdiff_t part = -1;
  };
  static bool on_arc(const Edge& e, P q);
  static std::vector<P> bounding_corners(const Part& part, double clearance);
  static bool within_bounds(const Part& part, P q, double clearance);
  static bool inside(const Part& part, P q);
  bool part_crossed(const Part& part, P from, P to) const;
  bool holds(const Part& part, P q) const;
  // Parts that hold `from` or `to` are in `skip`; the first part crossed
  // goes to `blocker`.
  bool clear(P from, P to, std::span<const char> skip, std::size_t* blocker) const;
  std::vector<Corner> ring_corners(const Part& part, double clearance) const;

  std::vector<double> clearances_;  // widest first
  std::vector<Part> parts_;
  kernel::MutableBoxIndex index_;
  mutable std::vector<double> scratch_;  // crossing parameters, reused
};

// Copy `copy` is cut free once the first `op_count` steps have run.
struct FreedAt {
  std::size_t op_count = 0;
  std::size_t copy = 0;
};

// How far the ways round keep from the parts cut free: at least `least_mm`,
// `wide_mm` where the parts stand far enough apart.
struct TravelClearance {
  double least_mm = 0.1;
  double wide_mm = 0.0;
};

// The clearance of a torch table cutting `cut_width_mm` wide: at least a
// kerf, and where there is room about the radius of the shield round the
// torch's tip, which a tipped edge must not catch.
TravelClearance travel_clearance(double cut_width_mm);

// A rapid left straight across a part cut free: no way round was found.
struct LeftCrossing {
  std::size_t copy = 0;  // the part crossed
  P from;
  P to;
};

// Walks the steps from `start`, taking each copy into the map once it is
// cut free (`freed` in step order, `outlines` the copies' placed outlines,
// null for a copy without one), and puts the corners of a way round before
// every Rapid that would cross one. Returns the rapids that still cross a
// part cut free, in step order.
std::vector<LeftCrossing> route_rapids_around_cut_parts(std::vector<ToolpathOp>& ops, P start,
                                                        std::span<const FreedAt> freed,
                                                        std::span<const kernel::Pline* const> outlines,
                                                        TravelClearance clearance);

}  // namespace torvane::cam
