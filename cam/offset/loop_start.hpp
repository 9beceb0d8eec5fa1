// The start of every kerf loop of one placed contour: the user's start alone
// on its loop, else the part's automatic start on an unmirrored outline,
// then the loop's candidates; the first whose leads clear is taken, else the
// one with the most room, its leads shortened until they clear, and a
// lead-in conflict; a pierce that would damage another part blocks the
// sheet. Holes get the small-hole leads and feed (small by their width, the
// inscribed circle's diameter), leads no longer than 0.4 × the hole's
// inscribed radius, a pierce at the centre of a small round hole, and on a
// torch whose crater is wider than half a kerf, a pierce in the middle of a
// hole no wider than the crater, with a warning.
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
  P inscribed_centre;  // in the frame the circle was sought in
  kernel::Rect box;    // of the hole as drawn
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

// How far a pierce damages the plate around it: on plasma about the kerf,
// elsewhere half of it.
double pierce_crater_radius(const CutSettings& settings);

// What a pierce must not damage: every copy's placed contours, by copy
// index, and the copy being cut (whose own material its leads already keep
// clear of).
struct PierceNeighbours {
  std::span<const std::vector<PlacedContour>> placed;
  std::size_t own = 0;
};

// True when a pierce at `at` with the crater `crater` lies in, or within the
// crater of, the material of a copy other than the own one: inside its
// outline and outside its holes, or closer than the crater to one of them.
bool pierce_damages_neighbour(const PierceNeighbours& neighbours, P at, double crater);

// True when a pierce at `at` lies closer than the crater `crater` to a
// contour of the own copy: its crater marks the part being cut.
bool pierce_marks_own_part(const PierceNeighbours& neighbours, P at, double crater);

// The starts of `loops`, the kerf loops of placed contour `contour` (drawn
// as `drawn`) of `copy`. `user_at` is the user's start for the contour, an
// offset from the part's bbox centre. A start is taken only when its leads
// clear and, with `neighbours`, its pierce damages no other copy. When none
// does, the leads of the roomiest start are shortened, down to a pierce on
// the kerf path, until they clear; a pierce that still damages another copy
// is an Error on a torch machine. On a torch machine a start whose crater
// spares the copy itself is preferred at every step; one that marks it is a
// Warning. Without a user's start, `prefer_near` (a point on the sheet) puts
// the start nearest to it first among the candidates.
ContourStarts plan_contour_starts(const CutSettings& settings, const LeadObstacles& obstacles,
                                  LoopStartTables& tables, const PlacedPart& copy,
                                  const PlacedContour& contour, const geometry::Contour& drawn,
                                  std::span<const kernel::Pline> loops, std::optional<P> user_at,
                                  std::optional<PierceNeighbours> neighbours = std::nullopt,
                                  std::optional<P> prefer_near = std::nullopt);

}  // namespace torvane::cam
