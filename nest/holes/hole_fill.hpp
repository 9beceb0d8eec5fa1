// The steps of the holes pass for one hole region: which copies may go into
// the hole, one short nesting run with the hole as the sheet (checked against
// the host part, else laid in a rectangle wholly inside the hole), which
// copies of the host receive the fill, and the fill turned into concrete
// copies for one host copy. The pass itself (budget, regions and their order,
// the bookkeeping across regions) belongs to the multi-sheet arrangement.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// One hole of a host part, in the host's drawing coordinates.
struct HoleFillRegion {
  std::shared_ptr<const geometry::Part> host;
  kernel::Rect box;                      // the usable hole area's box
  std::vector<Ring> keep_out;            // rings the nesting run keeps clear of
  std::optional<kernel::Rect> safe_rect;  // wholly inside the hole
};

// A copy placed inside a hole, in the host's drawing coordinates.
struct HoleRecord {
  base::Uuid id;
  geometry::Placement at;
};
// Some copy of a part goes to this place.
struct FillRecord {
  base::Uuid part_id;
  geometry::Placement at;
};
struct HoleFill {
  std::vector<FillRecord> records;
  double area = 0.0;  // the parts' area_mm2
};
struct HoleAssignment {
  std::vector<HoleRecord> records;
  double area = 0.0;
};

// The bookkeeping of one holes pass: copies already inside some hole, and
// the hole records of each host copy.
using UsedCopies = std::unordered_set<base::Uuid>;
using HoleAssignments = std::unordered_map<base::Uuid, std::vector<HoleRecord>>;

struct HoleCandidateContext {
  const NestInput* input = nullptr;  // its items are the pool
  const geometry::Part* host = nullptr;
  double short_side = 0.0;  // of the hole box
  double long_side = 0.0;
  double box_area = 1.0;  // width × height, at least 1
  // |area| of each part's outer contour, at least 1, by part id.
  const std::unordered_map<base::Uuid, double>* outline_area = nullptr;
};

// In item order, copies that may go into the hole: not of the host's part,
// not used, not a host copy, whose box fits (short sides strictly, the long
// side strictly within the hole box's diagonal), at most
// max(floor(box area / outline area), 1) copies of a part.
std::vector<NestItem> select_hole_candidates(const HoleCandidateContext& ctx, const UsedCopies& used,
                                             const HoleAssignments& assignments);

struct HoleFillContext {
  base::SteadyInstant pass_start;
  std::chrono::nanoseconds pass_budget{0};
  std::chrono::nanoseconds per_hole{0};
  const HoleFillRegion* region = nullptr;
  const NestInput* input = nullptr;
  const RunSheetQuick* runner = nullptr;
  const std::unordered_map<base::Uuid, double>* part_area = nullptr;  // area_mm2 by part id
  // A fill measured in steps (0: by time): the quick run's step budget; no
  // clock then ends the fill or the pass.
  std::uint64_t steps = 0;
};

// One quick run in the hole box around the keep-out rings, kept when its
// copies keep max(lead_reach, 0) + spacing from the host's outline and
// spacing - 0.02 from each other; else one run in the safe rectangle. None
// when the pass's time is up, nothing was placed, or the check failed
// without a safe rectangle.
std::optional<HoleFill> fill_hole(const HoleFillContext& ctx, std::span<const NestItem> candidates);

// The fill of a hole over `steps` steps: fill_hole with step budgets of
// ctx.steps, twice that, four times, ... up to `steps` (the first always),
// keeping the fill of the largest area (the earlier one on a tie), so that a
// larger budget never fills less. Each rung is a fixed piece of work, so a
// starved CPU fills as a free one does, only later; `climb`, when given, is
// asked before each further rung, told whether the rung before gained, if
// it goes on. By time (ctx.steps 0): one fill_hole.
std::optional<HoleFill> best_hole_fill(HoleFillContext ctx, std::span<const NestItem> candidates,
                                       std::uint64_t steps, const std::function<bool(bool)>& climb = {});

// The copies of the host part not inside another hole, in item order.
std::vector<base::Uuid> host_copies(std::span<const NestItem> items, const geometry::Part& host,
                                    const UsedCopies& used);

// Each fill record, in order, takes the first free copy of its part in item
// order (not used, not a host copy, not taken by this call); records whose
// part has no copy left are skipped.
HoleAssignment assign_hole_copies(std::span<const FillRecord> fill, const NestInput& input, const UsedCopies& used,
                                  const HoleAssignments& assignments);

}  // namespace torvane::nest
