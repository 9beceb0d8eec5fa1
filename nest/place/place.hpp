// The placer's free regions and its one-part step: where an orientation's
// reference point may lie on a sheet (the inner-fit rectangle less the no-fit
// polygons of the fixed obstacles and of every part placed so far, kept per
// sheet and brought up to date lazily), whether one point is free, and the
// best point for one part, pulled towards the gather corner.
//
// Unlike a plain "NaN loses every comparison" rule, under which a NaN first
// candidate could never be replaced and would be returned, a candidate with
// a NaN score term or coordinate (its nudged point included) is not
// admissible here: it is skipped, and with no admissible candidate place_one
// returns none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/overlay.hpp"
#include "nest/place/clearance.hpp"
#include "nest/problem/boxed_polygon.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

// Once a region's polygons grow large, the placer keeps them cut along the
// lines of a cell grid, so that a placement's no-fit polygons go through the
// overlay only with the few small pieces they reach. A piece lies in a cell;
// the cell's sides that are cuts (not edges of the region itself) give no
// candidate points of their own: a vertex on a cut side, or an edge along
// one, is not a vertex or an edge of the region.
struct RegionCell {
  kernel::Rect rect;
  std::uint8_t cuts = 0;  // cut sides: region_cut_left | _right | _bottom | _top
};
inline constexpr std::uint8_t region_cut_left = 1, region_cut_right = 2, region_cut_bottom = 4, region_cut_top = 8;

// Shared and immutable once made.
struct FreeRegion {
  bool nonempty = false;
  kernel::Rect box;  // of all polygons, when nonempty
  std::vector<BoxedPolygon> polygons;
  std::vector<RegionCell> cells;  // the cell of each polygon; empty while the region is uncut
};

// The polygons with empty exteriors dropped, each with its box.
FreeRegion box_polygons(std::vector<kernel::Polygon> polygons);

// The reference points of orientation o that keep its box inside the sheet
// box (a degenerate rectangle on an exact fit), none when it is larger.
std::optional<kernel::Rect> inner_fit_rect(const NestProblem& problem, std::uint64_t part, std::uint64_t orientation);

// The turned pieces of a part's orientation.
std::vector<Ring> turned_piece_rings(std::span<const Ring> pieces, const PartOrientation& orientation);

// The no-fit polygons of the obstacles on `sheet` against the turned pieces.
std::vector<kernel::Polygon> obstacle_nfp_polygons(std::span<const FixedObstacle> obstacles, std::uint32_t sheet,
                                                   std::span<const Ring> turned_pieces);

// The free region before any placement on the sheet: shared by every sheet
// without obstacles, cached per (part, sheet, orientation) on sheets with.
std::shared_ptr<const FreeRegion> initial_free_region(const NestProblem& problem, std::uint32_t sheet,
                                                      std::uint64_t part, std::uint64_t orientation);

// One part placed on a sheet.
struct PlacedPart {
  std::uint64_t part = 0;
  std::uint64_t orientation = 0;
  double x = 0.0;
  double y = 0.0;
};

// (x, y) lies strictly inside the initial free region and strictly outside
// the no-fit polygon of every placed part whose box meets `candidate_box`.
bool is_feasible_point(const NestProblem& problem, std::uint32_t sheet, std::uint64_t part, std::uint64_t orientation,
                       double x, double y, const kernel::Rect& candidate_box, std::span<const PlacedPart> placed);

// The placer's state of one sheet; one thread's.
struct RegionSlot {
  std::shared_ptr<const FreeRegion> region;
  std::uint64_t applied = 0;  // placed entries already subtracted
};
// A lattice position of a part on a sheet.
struct LatticeSlot {
  std::uint64_t orientation = 0;
  double x = 0.0;  // the reference point
  double y = 0.0;
  kernel::Rect box;  // the orientation's box moved there
  bool available = true;
};
struct PlacerCache {
  std::optional<kernel::Rect> used;  // the union of the placed boxes
  std::vector<PlacedPart> placed;
  std::vector<RegionSlot> regions;  // by flat orientation number, grown on first use
  std::unordered_map<std::uint64_t, std::vector<LatticeSlot>> lattice_slots;  // by part, in generation order
  std::shared_ptr<ClearanceField> clearance;  // made when a crowded sheet's region is first read
};

void commit_placement(PlacerCache& cache, const NestProblem& problem, std::uint64_t part, std::uint64_t orientation,
                      double x, double y);

// Whether the box lies inside the polygon (closed rings: the outer ring less
// its holes), clear of every ring by a thousandth of a millimetre: the box
// less the polygon is then empty on the overlay's grid too. `sensed` asks
// it as a fresh region does, of rings turned into the overlay's sense with
// their runs of edges boxed; the answer is the same.
bool box_deep_inside(const kernel::Polygon& polygon, const kernel::Rect& box, bool sensed);

// The orientation's free region with every committed placement subtracted;
// only the new placements are subtracted, only from polygons their no-fit
// polygons can reach. A region no new no-fit polygon reaches is returned as
// the same shared value.
std::shared_ptr<const FreeRegion> current_free_region(PlacerCache& cache, const NestProblem& problem,
                                                      std::uint32_t sheet, std::uint64_t part,
                                                      std::uint64_t orientation);

struct PlaceOneResult {
  double x = 0.0;  // moved 0.0001 mm into the free region
  double y = 0.0;
  std::uint64_t orientation = 0;
  double overflow = 0.0;
  double main_extent = 0.0;
  double box_area = 0.0;
  double gravity_key = 0.0;
};

// The score of a candidate point and the candidate order of place_one: is
// `a` better than `best`? Overflow first (tolerance 1e-6), then main extent
// (1e-6) and box area (0.001), box area first when area_first, then the
// gravity key (better when below by more than 1e-9); when every difference
// is within its tolerance, smaller y, then smaller x, then smaller
// orientation index. A NaN comparison is never better.
struct CandidateScore {
  double overflow = 0.0;
  double main_extent = 0.0;
  double box_area = 0.0;
  double gravity_key = 0.0;
};
struct PlaceCandidate {
  CandidateScore score;
  kernel::P at;
  std::uint64_t orientation = 0;
};
bool candidate_better(const PlaceCandidate& a, const PlaceCandidate& best, bool area_first);

// Rules 1 and 2 of that order alone: -1 when a is better, 1 when worse, 0
// when every difference is within its tolerance.
int candidate_score_order(const CandidateScore& a, const CandidateScore& b, bool area_first);

// The score of a copy whose box is `box` on a sheet whose placed parts cover
// `used` (none on an empty sheet).
CandidateScore candidate_score(const NestProblem& problem, const std::optional<kernel::Rect>& used,
                               const kernel::Rect& box, double cross_limit);

// The best point over the given orientations (tried in order) among the
// free-region vertices and the crossings of their edges with up to three
// guide lines; not committed. None when no orientation has room.
std::optional<PlaceOneResult> place_one(PlacerCache& cache, const NestProblem& problem, std::uint32_t sheet,
                                        std::uint64_t part, std::span<const std::uint64_t> orientations,
                                        double cross_limit, bool area_first);

}  // namespace torvane::nest
