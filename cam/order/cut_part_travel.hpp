// Rapids that keep off the parts already cut free. On a torch table a part
// that has dropped free can tip up and catch the head travelling over it, so
// a rapid that would cross one goes round instead: the shortest way found
// through the rest of the sheet, corner to corner of the parts in the way and
// a little clear of their edges. Parts still held by the sheet, and the
// scrap, are free to cross.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "kernel/box_index.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// The parts cut free so far, as the travel sees them.
class CutPartMap {
 public:
  // `clearance_mm`: how far a way round keeps from a part's edge.
  explicit CutPartMap(double clearance_mm);

  // A part now cut free, by its placed outline; its holes count as its own.
  void add(const kernel::Pline& outline);
  std::size_t size() const { return parts_.size(); }

  // True when the straight move crosses the inside of a part cut free. A
  // part that holds either end of the move does not count: there is no
  // keeping off it.
  bool crosses(P from, P to) const;

  // The corners a rapid from `from` to `to` passes on its way round, in
  // order and without `to`; empty when the straight move crosses nothing or
  // no way round is found.
  std::vector<P> detour(P from, P to) const;

 private:
  struct Part {
    std::vector<P> ring;     // the outline's points, counter-clockwise
    std::vector<P> normals;  // unit normals of the bounding polygon's sides
    std::vector<double> reach;  // how far each side lies along its normal
    std::vector<P> corners;  // the bounding polygon's, grown by the clearance
    kernel::Rect box;        // of the bounding polygon
  };
  // A place a way round may bend, with its neighbours on the polygon it
  // stands off when `wraps`.
  struct Corner {
    P at;
    P before;
    P after;
    bool wraps = false;
  };
  bool part_crossed(const Part& part, P from, P to) const;
  bool holds(const Part& part, P q) const;
  // Parts that hold `from` or `to` are in `skip`; the first part crossed
  // goes to `blocker`.
  bool clear(P from, P to, std::span<const char> skip, std::size_t* blocker) const;
  std::vector<Corner> ring_corners(const Part& part) const;

  double clearance_;
  std::vector<Part> parts_;
  kernel::MutableBoxIndex index_;
};

// Copy `copy` is cut free once the first `op_count` steps have run.
struct FreedAt {
  std::size_t op_count = 0;
  std::size_t copy = 0;
};

// Walks the steps from `start`, taking each copy into the map once it is
// cut free (`freed` in step order, `outlines` the copies' placed outlines,
// null for a copy without one), and puts the corners of a way round before
// every Rapid that would cross one. Returns how many rapids still cross a
// part cut free (no way round was found).
std::size_t route_rapids_around_cut_parts(std::vector<ToolpathOp>& ops, P start,
                                          std::span<const FreedAt> freed,
                                          std::span<const kernel::Pline* const> outlines,
                                          double clearance_mm);

}  // namespace torvane::cam
