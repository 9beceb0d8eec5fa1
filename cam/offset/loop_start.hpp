// The start of every kerf loop of one placed contour: the user's start alone
// on its loop, else the part's automatic start on an unmirrored outline,
// then the loop's candidates; the first whose leads clear is taken, else the
// one with the most room and a lead-in conflict. Holes get the small-hole
// leads and feed, leads no longer than 0.4 × the hole's inscribed radius,
// and a pierce at the centre of a small round hole.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "cam/plan/placed.hpp"
#include "cam/offset/start.hpp"
#include "geometry/issue.hpp"

namespace torvane::cam {

// What a hole's leads are limited by, worked out once per (part, hole).
struct HoleMetrics {
  double inscribed_radius = 0.0;
  kernel::Rect box;  // of the hole as drawn
};

// The tables one planner run shares between its contours.
struct LoopStartTables {
  std::map<ContourKey, HoleMetrics> hole_metrics;                   // by (part id, contour id)
  std::map<base::Uuid, std::optional<PlannedStart>> auto_starts;    // by part id
  std::size_t hole_metric_computations = 0;                          // counted for tests
};

// One loop with its start, ready to be cut.
struct LoopStart {
  PlannedStart start;
  double feed_mm_min = 0.0;
};

struct ContourStarts {
  std::vector<LoopStart> loops;  // one per kerf loop, in order
  std::vector<geometry::Issue> issues;
};

// The leads and feed of a contour cut with the bevel head: the preset's, or
// on a small hole the small-hole ones, a hole's leads no longer than 0.4 x
// its inscribed radius; never a pierce at a hole's centre.
struct ContourLeadSettings {
  core::Lead lead_in;
  std::optional<core::Lead> lead_out;
  double feed_mm_min = 0.0;
};
ContourLeadSettings bevel_contour_leads(const CutSettings& settings, LoopStartTables& tables, const PlacedPart& copy,
                                        const PlacedContour& contour, const geometry::Contour& drawn);

// The starts of `loops`, the kerf loops of placed contour `contour` (drawn
// as `drawn`) of `copy`. `user_at` is the user's start for the contour, an
// offset from the part's bbox centre.
ContourStarts plan_contour_starts(const CutSettings& settings, const LeadObstacles& obstacles,
                                  LoopStartTables& tables, const PlacedPart& copy,
                                  const PlacedContour& contour, const geometry::Contour& drawn,
                                  std::span<const kernel::Pline> loops, std::optional<P> user_at);

}  // namespace torvane::cam
