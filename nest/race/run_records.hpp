// The records one nesting run passes between its layers: the input of one
// sheet run with its movable copies and fixed obstacles, the nester's own
// placements, the output record per copy, the best attempt of a race, the
// outcome, the progress record with its callback and the runner signatures.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/search/genome.hpp"
#include "nest/problem/problem.hpp"
#include "nest/place/score.hpp"

namespace torvane::nest {

class PreparedShapes;  // nest/problem/prepare.hpp

// Allowed rotations of a run.
enum class Turns : std::uint8_t {
  as_drawn = 0,
  turns_90 = 1,  // "90": quarter turns
  turns_45 = 2,  // "45"
  turns_15 = 3,  // "15"
  any = 4,
};

// Blocks of identical parts may share their cuts.
struct ShareCuts {
  double block_gap = 0.0;        // gap between neighbouring cells (the cut width)
  double block_clearance = 0.0;  // room kept around a block's outer edge
};

// The points, in part coordinates, that a copy's nesting outline must also
// cover (its leads): one read-only list shared by every copy that refers to
// it, so that a copy holds a reference and not a list of its own. Reads as
// a span of points.
class CoverPoints {
 public:
  CoverPoints() = default;
  CoverPoints(std::vector<kernel::P> points)  // NOLINT: a list of points is cover points
      : points_(points.empty() ? nullptr : std::make_shared<const std::vector<kernel::P>>(std::move(points))) {}
  CoverPoints(std::initializer_list<kernel::P> points) : CoverPoints(std::vector<kernel::P>(points)) {}
  std::span<const kernel::P> span() const {
    return points_ ? std::span<const kernel::P>(*points_) : std::span<const kernel::P>{};
  }
  operator std::span<const kernel::P>() const { return span(); }  // NOLINT: read as a span
  const kernel::P* begin() const { return span().data(); }
  const kernel::P* end() const { return span().data() + span().size(); }
  std::size_t size() const { return span().size(); }
  bool empty() const { return span().empty(); }
  // Two lists of the same points are equal, shared or not.
  friend bool operator==(const CoverPoints& a, const CoverPoints& b) {
    return std::ranges::equal(a.span(), b.span(), [](kernel::P p, kernel::P q) { return p.x == q.x && p.y == q.y; });
  }
  friend bool operator==(const CoverPoints& a, const std::vector<kernel::P>& b) { return a == CoverPoints(b); }

 private:
  std::shared_ptr<const std::vector<kernel::P>> points_;
};

// One movable copy.
struct NestItem {
  std::shared_ptr<const geometry::Part> part;
  CoverPoints cover_points;  // part coordinates the nesting outline must also cover
  base::Uuid id;                        // the instance id (a block item: the block's id)
  bool is_block = false;                // stands for a block; turns only in 90 degree steps
};

enum class FixedKind : std::uint8_t {
  copy = 0,      // a locked, placed copy of a part
  cut_area = 1,  // an area already cut from the sheet
};

// One obstacle that stays where it is.
struct FixedItem {
  FixedKind kind = FixedKind::copy;
  double clearance = 0.0;  // cut_area only: distance kept from the area's outline
  double x = 0.0;          // placement of the part's bounding-box centre
  double y = 0.0;
  double rotation_deg = 0.0;
  std::uint32_t sheet = 0;
  bool mirrored = false;  // written false by every builder; not read
  std::shared_ptr<const geometry::Part> part;
  CoverPoints cover_points;
};

// The input of one sheet run, as the caller fills it. The app turns an
// arrange request's seconds 0 into 1 and caps them at 600 before it builds
// this; the nester takes `seconds` as given.
struct NestInput {
  std::optional<ShareCuts> share_cuts;
  std::vector<NestItem> items;  // output records come back in this order
  std::vector<FixedItem> fixed;
  std::chrono::nanoseconds seconds{0};  // time budget of the run
  // With steps: a budget of work instead (genes placed by the search, in
  // every sheet run and hole fill), for runs that must give the same layout
  // each time; `seconds` then only scales the search's rules, no clock ends
  // the run.
  std::uint64_t steps = 0;
  kernel::Rect usable;                  // the sheet inset by the edge margin
  double lead_reach = 0.0;
  double spacing = 0.0;
  std::int32_t max_sheets = 1;  // 0 is read as 1
  bool fill_holes = false;
  Turns turns = Turns::as_drawn;
  Gather gather = Gather::bottom_left;
  // The shapes already prepared for the arrange this run belongs to, shared
  // by its runs (none: the run prepares its own).
  std::shared_ptr<PreparedShapes> shapes;
};

// The run's settings and fixed items with `items` in place of its own: a
// sub-run that does not copy the items it leaves out.
NestInput input_with_items(const NestInput& input, std::vector<NestItem> items);

// The placed parts' area over the usable area, clamped to [0, 1]; 0 when
// that area is not positive.
double usable_utilization(double placed_area, const kernel::Rect& usable);

// max(max_sheets, 1) as a sheet count.
std::uint32_t sheet_limit(const NestInput& input);

// Where the nester put one item (a list of them is parallel to the items).
struct NestPlacement {
  std::uint64_t orientation = 0;  // into the item's part orientations
  double x = 0.0;                 // bounding-box centre
  double y = 0.0;
  std::uint32_t sheet = 0;
  friend bool operator==(const NestPlacement&, const NestPlacement&) = default;
};
using NestPlacements = std::vector<std::optional<NestPlacement>>;

// One output record: the instance id and its placement, none when unplaced;
// a placed copy's `mirrored` says whether it is laid mirrored.
struct PlacedInstance {
  base::Uuid id;
  std::optional<geometry::Placement> placed;
  friend bool operator==(const PlacedInstance&, const PlacedInstance&) = default;
};

// The best attempt kept while strategies race.
struct SheetAttempt {
  NestPlacements placements;
  LayoutScore score;
  SearchGenome genome;
};

// The result of a runner and of the multi-sheet driver.
struct NestOutcome {
  std::vector<PlacedInstance> placements;  // one per item, in item order
  std::optional<std::string> warning;
  double utilization = 0.0;  // in [0, 1]
  bool stopped = false;      // the cancel flag was set when the run ended
};

// A progress report of a run.
struct ArrangeProgress {
  std::uint64_t placed = 0;  // output records that are placed
  std::uint64_t total = 0;   // items
  double utilization = 0.0;
  double elapsed_s = 0.0;  // since the run started
  friend bool operator==(const ArrangeProgress&, const ArrangeProgress&) = default;
};

// The progress sink the caller passes down; runners call it from the thread
// that runs them. An empty function reports nowhere.
using ArrangeProgressCallback = std::function<void(const ArrangeProgress&)>;

// The two sheet-runner signatures (a runner captures the run's seed and the
// cancel flag): the main runner and the quick runner with extra obstacles.
using RunSheet = std::function<NestOutcome(NestInput input, const ArrangeProgressCallback& progress)>;
using RunSheetQuick = std::function<NestOutcome(NestInput input, std::vector<FixedObstacle> extra)>;

// Item i with placement i, as many as the shorter list: a placed entry gives
// the item's id at the placement's position, the angle of its orientation and
// its sheet; otherwise the id unplaced.
std::vector<PlacedInstance> build_output_placements(std::span<const NestItem> items, const NestPlacements& placements,
                                                    const NestProblem& problem);

// One record per item in input order: the stored placement when the map
// holds the item's id, else unplaced.
std::vector<PlacedInstance> output_records_from_map(
    std::span<const NestItem> items, const std::unordered_map<base::Uuid, geometry::Placement>& placed);

// Item i with rows placement i, as many as the shorter list.
std::vector<PlacedInstance> rows_output_records(std::span<const NestItem> items,
                                                std::span<const std::optional<geometry::Placement>> rows);

}  // namespace torvane::nest
