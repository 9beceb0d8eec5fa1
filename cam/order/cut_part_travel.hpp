// Rapids that keep off the parts already cut free. On a torch table a part
// that has dropped free can tip up and catch the head travelling over it, so
// a rapid that would cross one goes round instead: the shortest way found
// through the rest of the sheet, corner to corner of the parts in the way and
// a little clear of their edges. Parts still held by the sheet, and the
// scrap, are free to cross.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // `tag` names it in `first_crossed`. A `slug` (a hole's, by its kerf
  // loop) is left from where its cut ended by the shortest way: see
  // `crosses`.
  void add(const kernel::Pline& outline, std::size_t tag = 0, bool slug = false);
  std::size_t size() const { return parts_.size(); }

  // True when the straight move crosses the inside of a part cut free. Of a
  // part that holds an end of the move, the stretch from that end to where
  // the move first leaves the part does not count: there is no keeping off
  // it; of a slug, only a short one (10 mm at most), as from a hole's
  // lead-out out to the plate.
  bool crosses(P from, P to) const;
  // The tag of a part the straight move crosses, as `crosses` counts them.
  std::optional<std::size_t> first_crossed(P from, P to) const;
  // The tags of every part the straight move crosses, in the map's order.
  std::vector<std::size_t> all_crossed(P from, P to) const;

  // The corners a rapid from `from` to `to` passes on its way round, in
  // order and without `to`; empty when the straight move crosses nothing or
  // no way round is found. An end of the move may stand closer to a part
  // than the clearance (a cut ends on its kerf path, half a kerf off the
  // part it freed); the rest of the way keeps the clearance from every part
  // but the ones its ends stand beside (within the least clearance), at its
  // corners and along its legs, and near an end comes no closer to a part
  // within the clearance of it than that end stands. A long rapid over many
  // parts is searched in stretches, each over the parts near it.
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
    bool slug = false;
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
  // A part an end of the move stands within the widest clearance of: how
  // far off it stands (0 inside), and whether it stands inside.
  struct Beside {
    std::uint32_t part = 0;
    double distance = 0.0;
    bool holds = false;
  };
  // The ends of the move being routed and the parts beside them.
  struct Ends {
    P from;
    P to;
    std::vector<Beside> near_from;
    std::vector<Beside> near_to;
  };
  static bool on_arc(const Edge& e, P q);
  static std::vector<P> bounding_corners(const Part& part, double clearance);
  static bool within_bounds(const Part& part, P q, double clearance);
  static bool meets_bounds(const Part& part, P from, P to, double grow);
  static bool inside(const Part& part, P q);
  static double point_distance(const Part& part, P q);
  static double segment_distance(const Part& part, P a, P b, double enough);
  // With `from_held` (`to_held`) the stretch of the move inside the part at
  // that end does not count.
  bool part_crossed(const Part& part, P from, P to, bool from_held, bool to_held) const;
  bool holds(const Part& part, P q) const;
  Ends ends_of(P from, P to) const;
  // The leg a-b clear of every part and `clearance` off each; an end of the
  // leg that is an end of the move (`a_from`, `b_to`) may stand closer: the
  // leg then only keeps out of a part that end stands beside, and comes no
  // closer to another than the end does. The first part in the way goes to
  // `blocker`.
  bool leg_clear(P a, P b, bool a_from, bool b_to, const Ends& ends, double clearance,
                 std::size_t* blocker) const;
  // A corner outside every part and `clearance` off each but its own.
  bool usable(P q, double clearance, std::ptrdiff_t own) const;
  std::vector<Corner> ring_corners(const Part& part, double clearance) const;
  // The way round from the corners of the parts in the way; none when no
  // way is found, with `too_many` set when the parts in the way grew past
  // what one search takes in.
  std::optional<std::vector<P>> search_way(P from, P to, bool* too_many) const;
  std::optional<std::vector<P>> route(P from, P to, int splits) const;
  // A corner free at the least clearance near `q`, or `q` itself when free.
  std::optional<P> free_point_near(P q) const;

  std::vector<double> clearances_;  // widest first
  std::vector<Part> parts_;
  kernel::MutableBoxIndex index_;
  mutable std::vector<double> scratch_;  // crossing parameters, reused
  mutable std::vector<char> scratch_inside_;  // which pieces between them lie inside, reused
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

// A hole's slug this wide or high, once cut free, stands on the table's
// slats and may tip like a part: the travel keeps off it. Smaller ones fall
// through.
inline constexpr double tipping_slug_mm = 50.0;

// A rapid left straight across a part cut free: no way round was found.
struct LeftCrossing {
  std::size_t copy = 0;  // the first part crossed
  P from;
  P to;
  std::vector<std::size_t> crossed;  // every part crossed, `copy` first
};

// Walks the steps from `start`, taking each copy into the map once it is
// cut free (`freed` in step order, `outlines` the copies' placed outlines,
// null for a copy without one; those from `first_slug` on are slugs), and
// puts the corners of a way round before every Rapid that would cross one.
// Returns the rapids that still cross a part cut free, in step order.
std::vector<LeftCrossing> route_rapids_around_cut_parts(
    std::vector<ToolpathOp>& ops, P start, std::span<const FreedAt> freed,
    std::span<const kernel::Pline* const> outlines, TravelClearance clearance,
    std::size_t first_slug = std::numeric_limits<std::size_t>::max());

// The Warning for a rapid left crossing parts cut free, by the names of the
// parts it crosses (one per part crossed; their count past a few). The
// lead-out advice only when the cut has no lead-out. For the rapids of an
// offcut's trim cuts the parts go unnamed and `offcut` names the offcut.
std::string crossing_warning(std::span<const std::string> names, bool has_lead_out, std::string_view offcut = {});

}  // namespace torvane::cam
