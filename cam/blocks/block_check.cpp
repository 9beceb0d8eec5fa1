/*
 * Replays the toolpath of a grid block and returns a text for the first rule it breaks, or nothing
 * when the cuts pass. The block, its margin and the toolpath's own coordinates form a grid; the
 * forward replay stamps grid segments with the time they were cut, and the part edges turn into
 * timed events. Connectivity is then judged backwards from the finished state, because a
 * union-find can join regions but not split them: going back in time, each cut undone is a join.
 * The stages fill shared members that later stages read, so their order in run() is fixed.
 */
#include "cam/blocks/block_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "cam/blocks/orderings.hpp"

namespace torvane::cam {

namespace {

constexpr double grid_merge = 0.00001;  // grid values closer than this are one
// Wider than grid_merge on purpose of the lookup: a coordinate merged away lies within 0.00001 of
// the value kept for it, so snap() still finds that value.
constexpr double grid_snap = 0.00002;   // a coordinate this close to a grid value lies on it
constexpr double inside_eps = 0.00001;

// Ascending, finite values only, each more than grid_merge above the one kept
// before it.
std::vector<double> grid_values(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  base::stable_sort_f64_levels(values);
  std::vector<double> kept;
  // Compares with the last value kept, not the last one seen, so a run of close values can't merge
  // without limit: of 0, 0.000008 and 0.000016 the first and third stay.
  for (double v : values)
    if (kept.empty() || v - kept.back() > grid_merge) kept.push_back(v);
  return kept;
}

// Index of the grid value nearest v (the lower on a tie) when within
// grid_snap.
std::optional<std::size_t> snap(const std::vector<double>& grid, double v) {
  // The binary search needs the ascending order that grid_values gives. It leaves two candidates,
  // the value just below v and the first one not below it.
  const auto it = std::lower_bound(grid.begin(), grid.end(), v);
  std::optional<std::size_t> best;
  double best_d = 0.0;
  if (it != grid.begin()) {
    best = static_cast<std::size_t>(it - grid.begin()) - 1;
    best_d = v - grid[*best];
  }
  if (it != grid.end()) {
    const double d = *it - v;
    if (!best || d < best_d) {
      best = static_cast<std::size_t>(it - grid.begin());
      best_d = d;
    }
  }
  // Written as a negated comparison so that a NaN distance also counts as off the grid.
  if (!best || !(best_d <= grid_snap)) return std::nullopt;
  return best;
}

// 1,000,000 x distance, rounded half away from zero, saturated into u64
// (negatives and NaN 0).
std::uint64_t distance_stamp(double distance) {
  return base::saturating_cast<std::uint64_t>(std::round(distance * 1000000.0));
}

// What the replay knows of one stretch between neighbouring grid lines. `at` keeps the time of the
// first cut, even when an overcut passes again; `profile` records that a Profile cut ran here,
// which part edges require.
struct GridSegment {
  CutTimestamp at;
  bool cut = false;
  bool profile = false;
};

// The failure texts of one cut direction.
struct AxisTexts {
  const char* off_grid;
  const char* start_off;
  const char* end_off;
  const char* through_cell;
  const char* non_profile;
  const char* cut_twice;
};
constexpr AxisTexts horizontal_texts{"horizontal cut off grid",
                                     "cut start x off grid",
                                     "cut end x off grid",
                                     "horizontal cut through cell interior",
                                     "non-profile horizontal cut inside block",
                                     "horizontal segment cut twice"};
constexpr AxisTexts vertical_texts{"vertical cut off grid",
                                   "cut start y off grid",
                                   "cut end y off grid",
                                   "vertical cut through cell interior",
                                   "non-profile vertical cut inside block",
                                   "vertical segment cut twice"};

// Union-find over region numbers with path compression.
class RegionSets {
 public:
  explicit RegionSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t find(std::size_t a) {
    std::size_t root = a;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[a] != root) {
      const std::size_t next = parent_[a];
      parent_[a] = root;
      a = next;
    }
    return root;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    // The smaller number becomes the root, so the outside, which has the highest number, loses its
    // root place at its first join. Compare regions through find(), not by number.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

// Checks one toolpath once: run() appends to the member lists and moves some of them out, so a
// second run needs a new object. The block and the steps are referenced, not copied, and must
// outlive it.
class BlockCheck {
 public:
  BlockCheck(const geometry::GridBlock& block, double ext, double w, std::span<const ToolpathOp> ops,
             BlockEdgeRoom tight)
      : block_(block),
        xs_(geometry::block_column_edges_x(block)),
        ys_(geometry::block_row_edges_y(block)),
        ext_(ext),
        w_(w),
        ops_(ops),
        tight_(tight) {}

  std::optional<std::string> run() {
    build_grid();
    // With fewer than two lines in a direction there are no cells, and the counts minus one used
    // for the arrays below would be 0 or wrap around.
    if (gx_.size() < 2 || gy_.size() < 2) return "degenerate grid";
    nx_ = gx_.size();
    ny_ = gy_.size();
    horizontal_.assign(ny_ * (nx_ - 1), {});
    vertical_.assign(nx_ * (ny_ - 1), {});
    if (auto f = replay_steps()) return f;
    if (auto f = part_edges()) return f;
    connectivity();
    return backward_replay();
  }

 private:
  struct KeptCut {
    P s;
    P e;
  };
  struct PartEnd {  // the latest segment of a part and what lies beyond it
    CutTimestamp at;
    std::size_t far = 0;
    // False when the far side is the outside across a tight edge; part_edges refuses such a
    // segment as a part's last one.
    bool free = false;
  };

  // Cells are numbered row by row, and the outside takes the next number after them. Four x lines
  // and three y lines give 3 x 2 cells, 0 to 5, with cell(1, 1) = 4 and the outside 6.
  std::size_t cell(std::size_t i, std::size_t j) const { return j * (nx_ - 1) + i; }
  std::size_t outside() const { return (nx_ - 1) * (ny_ - 1); }
  GridSegment& h_seg(std::size_t j, std::size_t i) { return horizontal_[j * (nx_ - 1) + i]; }
  GridSegment& v_seg(std::size_t i, std::size_t j) { return vertical_[i * (ny_ - 1) + j]; }

  // Long enough to hold material together: 2W, or 1.5W at an outer end on a
  // tight side (less 0.00001 each).
  bool is_long(double length, std::size_t interval, std::size_t intervals, bool start_tight, bool end_tight) const {
    // Only the first and last intervals touch the sheet beyond the grid, so only they can get the
    // lower limit. With W = 2 a stretch of 3 mm is long at a tight end, while elsewhere it takes 4
    // mm.
    const bool short_end = (interval == 0 && start_tight) || (interval + 1 == intervals && end_tight);
    return length >= (short_end ? 1.5 * w_ : 2.0 * w_) - 0.00001;
  }
  bool h_long(std::size_t i) const { return is_long(gx_[i + 1] - gx_[i], i, nx_ - 1, tight_.left, tight_.right); }
  bool v_long(std::size_t j) const { return is_long(gy_[j + 1] - gy_[j], j, ny_ - 1, tight_.bottom, tight_.top); }

  // Line ends, pierces and rapid targets become grid lines along with the block edges, so a cut
  // that stops partway along a part edge splits that edge into segments that are each wholly cut
  // or wholly uncut.
  void build_grid() {
    std::vector<double> x(xs_.begin(), xs_.end()), y(ys_.begin(), ys_.end());
    x.push_back(xs_.front() - ext_);
    x.push_back(xs_.back() + ext_);
    y.push_back(ys_.front() - ext_);
    y.push_back(ys_.back() + ext_);
    const auto add = [&](P p) {
      x.push_back(p.x);
      y.push_back(p.y);
    };
    for (const ToolpathOp& op : ops_) {
      if (const auto* r = std::get_if<Rapid>(&op)) add(r->to);
      if (const auto* p = std::get_if<Pierce>(&op)) add(p->at);
      if (const auto* c = std::get_if<Cut>(&op))
        if (const auto* l = std::get_if<Line>(&c->seg)) add(l->to);
    }
    gx_ = grid_values(std::move(x));
    gy_ = grid_values(std::move(y));
  }

  // One axis-aligned cut from s to e along a grid line. `horizontal` walks the
  // x intervals of a row line, otherwise the y intervals of a column line.
  std::optional<std::string> cut_along(bool horizontal, P s, P e, CutKind kind, std::uint64_t time) {
    const AxisTexts& t = horizontal ? horizontal_texts : vertical_texts;
    const std::vector<double>& along = horizontal ? gx_ : gy_;
    const std::vector<double>& across = horizontal ? gy_ : gx_;
    const std::vector<double>& along_edges = horizontal ? xs_ : ys_;
    const std::vector<double>& across_edges = horizontal ? ys_ : xs_;
    const auto line = snap(across, horizontal ? s.y : s.x);
    if (!line) return t.off_grid;
    const auto from = snap(along, horizontal ? s.x : s.y);
    if (!from) return t.start_off;
    const auto to = snap(along, horizontal ? e.x : e.y);
    if (!to) return t.end_off;
    const double at = across[*line];
    // The outer edges themselves don't count as inside: cuts along them or in the margin may be of
    // any kind.
    const bool inside_across = across_edges.front() + inside_eps < at && at < across_edges.back() - inside_eps;
    const bool on_edge_line =
        std::any_of(across_edges.begin(), across_edges.end(), [&](double v) { return std::abs(at - v) <= grid_snap; });
    const bool edge_kind = kind == CutKind::Profile || kind == CutKind::Overcut;
    double walked = 0.0;
    const bool up = *from < *to;
    for (std::size_t k = *from; k != *to; up ? ++k : --k) {
      const std::size_t interval = up ? k : k - 1;
      const double length = along[interval + 1] - along[interval];
      const double mid = (along[interval] + along[interval + 1]) / 2.0;
      // Judged by the segment's midpoint, so a lead may run up to the block's edge along a part
      // line. Further in, the segment must lie on a part edge line and be a Profile or Overcut.
      if (inside_across && along_edges.front() + inside_eps < mid && mid < along_edges.back() - inside_eps &&
          !(on_edge_line && edge_kind))
        return on_edge_line ? t.non_profile : t.through_cell;
      // Measured from the cut's start to the middle of the segment, which orders the segments of a
      // single cut. Segments of 10 and 6 mm get stamps 5000000 and 13000000.
      const std::uint64_t stamp = distance_stamp(walked + length / 2.0);
      walked += length;
      GridSegment& seg = horizontal ? h_seg(*line, interval) : v_seg(*line, interval);
      // Only an overcut may pass over a segment that is already cut.
      if (seg.cut && kind != CutKind::Overcut) return t.cut_twice;
      // The material parts at the first pass, so a later overcut leaves the timestamp alone.
      if (!seg.cut) {
        seg.cut = true;
        seg.at = {time, stamp};
      }
      if (kind == CutKind::Profile) seg.profile = true;
    }
    return std::nullopt;
  }

  std::optional<std::string> replay_steps() {
    bool torch = false;
    P position{};
    const std::size_t cols = block_.cols, rows = block_.rows;
    // The step's index serves as the time, the first part of each segment's timestamp; the
    // distance along the cut is the second.
    for (std::size_t time = 0; time < ops_.size(); ++time) {
      const ToolpathOp& op = ops_[time];
      if (const auto* r = std::get_if<Rapid>(&op)) {
        position = r->to;
      } else if (const auto* pierce = std::get_if<Pierce>(&op)) {
        const P p = pierce->at;
        // A pierce may sit on the block's outer edge or beyond it, but not between the outer
        // edges, even on a line between two parts.
        if (xs_[0] + inside_eps < p.x && p.x < xs_[cols] - inside_eps && ys_[0] + inside_eps < p.y &&
            p.y < ys_[rows] - inside_eps)
          return "pierce inside block";
        // Distances are to the centre lines of cuts already accepted. With W = 2 a pierce closer
        // than 0.9999 mm to one of them is refused.
        for (const KeptCut& c : cuts_)
          if (kernel::point_segment_distance(p, c.s, c.e).distance < w_ / 2.0 - 0.0001)
            return "pierce inside an earlier cut kerf";
        pierces_.push_back({time, p});
        position = p;
        torch = true;
      } else if (std::holds_alternative<TorchOff>(op)) {
        torch = false;
      } else if (const auto* c = std::get_if<Cut>(&op)) {
        if (!torch) continue;
        const auto* line = std::get_if<Line>(&c->seg);
        if (!line) return "non-line cut in block";
        const P s = position, e = line->to;
        if (same_block_point(e, s)) continue;
        std::optional<std::string> failure;
        if (std::abs(e.y - s.y) <= 0.00001) {
          failure = cut_along(true, s, e, c->kind, time);
        } else if (std::abs(e.x - s.x) <= 0.00001) {
          failure = cut_along(false, s, e, c->kind, time);
        } else {
          return "non-axis-aligned cut in block";
        }
        if (failure) return failure;
        cuts_.push_back({s, e});
        position = e;
      }
    }
    return std::nullopt;
  }

  // Visits one edge segment of a part: it must be cut as a profile; keeps the
  // latest one and the latest long one.
  std::optional<std::string> visit_edge(const GridSegment& seg, bool horizontal, bool long_seg, std::size_t far,
                                        bool far_tight, std::optional<PartEnd>& latest,
                                        std::optional<CutTimestamp>& latest_long) {
    if (!seg.profile) return horizontal ? "uncut horizontal part edge" : "uncut vertical part edge";
    if (!seg.cut) return "missing cut timestamp";
    // The region across the edge is kept with the latest segment, because that is the material
    // that must still hold the part when this segment is cut.
    if (!latest || seg.at > latest->at) latest = PartEnd{seg.at, far, !(far == outside() && far_tight)};
    // Short segments don't hold material, so the part comes loose when its last long one is cut.
    // This time can be earlier than that of its final segment.
    if (long_seg && (!latest_long || seg.at > *latest_long)) latest_long = seg.at;
    return std::nullopt;
  }

  std::optional<std::string> part_edges() {
    for (std::size_t r = 0; r < block_.rows; ++r) {
      for (std::size_t c = 0; c < block_.cols; ++c) {
        // The block's edges were put into the grid by build_grid, so each part spans a range of
        // grid lines, often more than one interval because of the toolpath's own coordinates.
        const auto bottom = snap(gy_, ys_[r]), top = snap(gy_, ys_[r + 1]);
        if (!bottom || !top) return "row line missing";
        const auto left = snap(gx_, xs_[c]), right = snap(gx_, xs_[c + 1]);
        if (!left || !right) return "col line missing";
        std::optional<PartEnd> latest;
        std::optional<CutTimestamp> latest_long;
        for (std::size_t i = *left; i < *right; ++i) {
          const bool long_seg = h_long(i);
          // The region across the edge: the neighbouring cell, or the outside when the edge is
          // also the first line of the grid.
          const std::size_t below = *bottom == 0 ? outside() : cell(i, *bottom - 1);
          if (auto f = visit_edge(h_seg(*bottom, i), true, long_seg, below, tight_.bottom, latest, latest_long))
            return f;
          const std::size_t above = *top == ny_ - 1 ? outside() : cell(i, *top);
          if (auto f = visit_edge(h_seg(*top, i), true, long_seg, above, tight_.top, latest, latest_long)) return f;
        }
        for (std::size_t j = *bottom; j < *top; ++j) {
          const bool long_seg = v_long(j);
          const std::size_t west = *left == 0 ? outside() : cell(*left - 1, j);
          if (auto f = visit_edge(v_seg(*left, j), false, long_seg, west, tight_.left, latest, latest_long)) return f;
          const std::size_t east = *right == nx_ - 1 ? outside() : cell(*right, j);
          if (auto f = visit_edge(v_seg(*right, j), false, long_seg, east, tight_.right, latest, latest_long))
            return f;
        }
        if (!latest) return "empty cell boundary";
        if (!latest->free) return "part detached before its final edge was cut";
        final_edges_.push_back(FinalEdgeEvent{latest->at, latest->far});
        // Without a single long segment, nothing ever held the part.
        if (!latest_long) return "part detached before its final edge was cut";
        WholePartEvent whole{*latest_long, {}};
        // Coordinates from the toolpath can divide a part into several cells, so all of them are
        // listed and each must be attached on its own.
        for (std::size_t j = *bottom; j < *top; ++j)
          for (std::size_t i = *left; i < *right; ++i) whole.cells.push_back(cell(i, j));
        whole_parts_.push_back(std::move(whole));
      }
    }
    return std::nullopt;
  }

  // The regions of a pierce: on a grid node the four positions around it
  // (a position beyond the grid is the outside unless every side it lies
  // beyond is tight); off the nodes the outside alone.
  std::vector<std::uint64_t> pierce_regions(P p) const {
    const auto kx = snap(gx_, p.x), ky = snap(gy_, p.y);
    if (!kx || !ky) return {outside()};
    std::vector<std::uint64_t> regions;
    // Signed, because the position left of column 0 or below row 0 is -1, which an unsigned index
    // can't hold.
    const auto x = static_cast<std::int64_t>(*kx), y = static_cast<std::int64_t>(*ky);
    const auto cells_x = static_cast<std::int64_t>(nx_ - 1), cells_y = static_cast<std::int64_t>(ny_ - 1);
    for (const auto& [a, b] : {std::pair{x, y}, std::pair{x, y - 1}, std::pair{x - 1, y}, std::pair{x - 1, y - 1}}) {
      const bool beyond_left = a < 0, beyond_right = a >= cells_x, beyond_bottom = b < 0, beyond_top = b >= cells_y;
      if (!beyond_left && !beyond_right && !beyond_bottom && !beyond_top) {
        regions.push_back(cell(static_cast<std::size_t>(a), static_cast<std::size_t>(b)));
        continue;
      }
      // Example: at the grid's lower left node with only the left side tight, the position to the
      // left adds nothing, while the one below and the diagonal one, both beyond the open bottom,
      // add the outside. The cell itself is added in any case.
      const bool all_tight = (!beyond_left || tight_.left) && (!beyond_right || tight_.right) &&
                             (!beyond_bottom || tight_.bottom) && (!beyond_top || tight_.top);
      if (!all_tight) regions.push_back(outside());
    }
    return regions;
  }

  // The state at the end of the cutting: regions joined across every long
  // segment that stays uncut; the long cut segments become links that the
  // backward replay joins again once it has gone back before their cut.
  void connectivity() {
    // One more than the outside's number, which is the highest region.
    sets_.emplace(outside() + 1);
    for (std::size_t j = 0; j < ny_; ++j) {
      // Across a tight side there is too little sheet to hold on to, so that outermost line never
      // connects a cell to the outside.
      if ((j == 0 && tight_.bottom) || (j == ny_ - 1 && tight_.top)) continue;
      for (std::size_t i = 0; i + 1 < nx_; ++i) {
        // A short segment joins nothing, whether it is cut or not.
        if (!h_long(i)) continue;
        const std::size_t below = j == 0 ? outside() : cell(i, j - 1);
        const std::size_t above = j == ny_ - 1 ? outside() : cell(i, j);
        const GridSegment& seg = h_seg(j, i);
        // An uncut segment holds for the whole replay, so it is joined now; a cut one held only
        // until its timestamp and waits as a link.
        if (seg.cut) {
          links_.push_back({seg.at, below, above});
        } else {
          sets_->join(below, above);
        }
      }
    }
    for (std::size_t i = 0; i < nx_; ++i) {
      if ((i == 0 && tight_.left) || (i == nx_ - 1 && tight_.right)) continue;
      for (std::size_t j = 0; j + 1 < ny_; ++j) {
        if (!v_long(j)) continue;
        const std::size_t west = i == 0 ? outside() : cell(i - 1, j);
        const std::size_t east = i == nx_ - 1 ? outside() : cell(i, j);
        const GridSegment& seg = v_seg(i, j);
        if (seg.cut) {
          links_.push_back({seg.at, west, east});
        } else {
          sets_->join(west, east);
        }
      }
    }
    // backward_replay walks the links with a single forward index and depends on this order.
    order_links_latest_first(links_);
  }

  std::optional<std::string> backward_replay() {
    std::vector<BlockEvent> events;
    events.reserve(whole_parts_.size() + final_edges_.size() + pierces_.size());
    for (WholePartEvent& e : whole_parts_) events.emplace_back(std::move(e));
    for (const FinalEdgeEvent& e : final_edges_) events.emplace_back(e);
    // The distance part is 0, as a pierce has no length; only its step index places it among the
    // cuts.
    for (const auto& [time, p] : pierces_) events.emplace_back(PierceEvent{{time, 0}, pierce_regions(p)});
    order_events_latest_first(events);
    RegionSets& sets = *sets_;
    std::size_t next_link = 0;
    for (const BlockEvent& event : events) {
      const CutTimestamp at = event_timestamp(event);
      // Restores the links cut at or after the event, its own segment included, so the state seen
      // is the one just before that cut. For an event in step 7, links from steps 9 and 8 are
      // joined and one from step 5 waits. The index carries over because the events also run
      // backwards in time.
      for (; next_link < links_.size() && !(links_[next_link].at < at); ++next_link)
        sets.join(links_[next_link].a, links_[next_link].b);
      // Looked up again for each event, since the joins above can change the outside's root.
      const std::size_t root = sets.find(outside());
      const auto attached = [&](std::uint64_t region) { return sets.find(region) == root; };
      if (const auto* whole = std::get_if<WholePartEvent>(&event)) {
        // Just before its last long segment is cut, the whole part must still be joined to the
        // outside.
        if (!std::all_of(whole->cells.begin(), whole->cells.end(), attached))
          return "part detached before its final edge was cut";
      } else if (const auto* edge = std::get_if<FinalEdgeEvent>(&event)) {
        // The part may hang by short stretches by now, but the material across its final segment
        // must itself be attached to the outside, not be a loose piece of scrap.
        if (!attached(edge->far_region)) return "part detached with loose scrap before its final segment was cut";
      } else if (const auto* pierce = std::get_if<PierceEvent>(&event)) {
        // One attached region is enough: a pierce on a grid node touches up to four, and some of
        // them may already be loose.
        if (std::none_of(pierce->regions.begin(), pierce->regions.end(), attached))
          return "pierce in detached material";
      }
    }
    return std::nullopt;
  }

  const geometry::GridBlock& block_;
  // Edge lines of the parts, a subset of the positions merged into gx_ and gy_.
  std::vector<double> xs_, ys_;
  double ext_, w_;
  std::span<const ToolpathOp> ops_;
  BlockEdgeRoom tight_;
  std::vector<double> gx_, gy_;
  // Counts of grid lines, not of cells; there is one interval fewer in each direction.
  std::size_t nx_ = 0, ny_ = 0;
  // Stored line by line: horizontal_ holds the x intervals of each row line, vertical_ the y
  // intervals of each column line. Use h_seg and v_seg, whose index orders match this.
  std::vector<GridSegment> horizontal_, vertical_;
  std::vector<KeptCut> cuts_;
  std::vector<std::pair<std::uint64_t, P>> pierces_;
  std::vector<FinalEdgeEvent> final_edges_;
  std::vector<WholePartEvent> whole_parts_;
  std::vector<CellLink> links_;
  // Empty until connectivity() runs, because the number of regions is known only once the grid is
  // built.
  std::optional<RegionSets> sets_;
};

}  // namespace

BlockEdgeRoom block_edge_room_flags(const geometry::GridBlock& block, double ext, const std::optional<kernel::Rect>& area,
                                    double thr, RoomMode mode) {
  if (!area) return {};
  const std::vector<double> xs = geometry::block_column_edges_x(block);
  const std::vector<double> ys = geometry::block_row_edges_y(block);
  // The room left between the block's margin and the area's edge; it is negative where the margin
  // reaches past the area.
  const double room_left = xs.front() - ext - area->min.x;
  const double room_right = area->max.x - (xs.back() + ext);
  const double room_bottom = ys.front() - ext - area->min.y;
  const double room_top = area->max.y - (ys.back() + ext);
  BlockEdgeRoom tight{room_left < thr, room_right < thr, room_bottom < thr, room_top < thr};
  if (mode == RoomMode::free_roomiest && tight.left && tight.right && tight.bottom && tight.top) {
    // With all four sides tight, the roomiest is freed, along with others within 0.00001 of it.
    // Rooms of 3, 5, 5 and 2 (left, right, bottom, top) under a threshold of 8 free the right and
    // the bottom.
    const double m = std::max({room_left, room_right, room_bottom, room_top}) - 0.00001;
    tight = {room_left < m, room_right < m, room_bottom < m, room_top < m};
  }
  return tight;
}

std::optional<std::string> check_block_cuts(const geometry::GridBlock& block, double ext, double w,
                                            std::span<const ToolpathOp> ops, const std::optional<kernel::Rect>& area,
                                            double thr, RoomMode mode) {
  // Must come first: the room flags and the grid both read the first and last edge lines of the
  // block.
  if (block.rows == 0 || block.cols == 0) return "empty block";
  BlockCheck check(block, ext, w, ops, block_edge_room_flags(block, ext, area, thr, mode));
  return check.run();
}

}  // namespace torvane::cam
