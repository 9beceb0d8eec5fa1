// Where the cut of one kerf loop begins and how it gets on and off the loop:
// the candidate starts of a loop (sharp and kerf-rounded corners, the longest
// edges, the extreme points), a user's start snapped onto a loop, the
// lead-in and lead-out of a start, and how close leads come to what they
// must not cut (the sheet edge, every placed contour).
//
// A start whose lead-out cannot be built is passed over for the next
// candidate; it is not cut without a lead-out.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "cam/plan/plan_records.hpp"
#include "cam/plan/toolpath.hpp"
#include "core/preset/preset.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// A possible start on a loop: `dir` is the loop's direction there in its
// stored orientation (a corner's bisector at a corner), `normal` = (dir.y,
// -dir.x) points away from the part's material, where the leads lie.
struct StartCandidate {
  P at;
  P dir;
  P normal;
  friend bool operator==(const StartCandidate&, const StartCandidate&) = default;
};

// The candidate starts of a closed kerf loop at half cut width r, best
// first: corners turning 30° or more (vertices, and arcs of radius r that the
// offset rounded), sharpest first, then lower, then further left; the
// middles of the three longest straight edges; the lowest, highest, leftmost
// and rightmost points. Candidates within 0.025 mm of an earlier one are
// dropped. Empty when the loop has no segments.
std::vector<StartCandidate> choose_start_points(const kernel::Pline& loop, double r);

// The start at the loop's point nearest to `point` (a vertex within 1e-5
// takes its corner bisector); none when the loop has no segments.
std::optional<StartCandidate> snap_start_point(const kernel::Pline& loop, P point);

// A closed loop restarted at `at` (a point on it): a vertex within 1e-5 is
// the new start, else one is inserted; the path is unchanged. An unchanged
// copy when that cannot be done (an open polyline, under two vertices).
kernel::Pline loop_starting_at(const kernel::Pline& loop, P at);

// One lead, a line or an arc (about `center`, counter-clockwise when `ccw`)
// from `start` to `end`.
struct LeadPath {
  bool is_arc = false;
  bool ccw = false;
  P end;
  P center;
  P start;
  friend bool operator==(const LeadPath&, const LeadPath&) = default;
};

// The lead as a toolpath segment from its start.
Seg lead_seg(const LeadPath& lead);

// The lead-out of `start`, leaving the loop where the overcut past it ends
// (more than 1e-5 of overcut; the start itself otherwise), square to the
// loop for a Line, a quarter circle tangent to the cut for an Arc. None when
// the overcut's end cannot be found on the loop.
std::optional<LeadPath> build_lead_out(const kernel::Pline& loop, const kernel::Pline& cut_loop,
                                       const StartCandidate& start, const core::Lead& lead_out,
                                       const CutSettings& settings);

struct PlannedStart {
  LeadPath lead_in;                 // ends at start.at
  std::optional<LeadPath> lead_out;  // absent when the settings have none
  StartCandidate start;
  friend bool operator==(const PlannedStart&, const PlannedStart&) = default;
};

// The leads of `start` on `loop` (stored orientation) cut as `cut_loop`
// (cutting order): a Line lead-in square to the loop, an Arc lead-in a
// quarter circle meeting the loop along the cut. None when the settings have
// a lead-out and it cannot be built.
std::optional<PlannedStart> leads_for_start(const kernel::Pline& loop, const kernel::Pline& cut_loop,
                                            const StartCandidate& start,
                                            const CutSettings& settings);

// The lead-in of a small round hole pierced at its centre `q`: a line, or a
// half circle, from q to the start; no lead-out.
PlannedStart centre_pierce_leads(P q, const StartCandidate& start, const CutSettings& settings);

// One contour a lead must keep clear of: its polyline (which outlives this)
// and its bounding box.
struct ContourBox {
  const kernel::Pline* pline = nullptr;
  kernel::Rect extents;
};

// Everything leads must keep clear of: the sheet (absent when a part is
// planned on its own) and the contours.
struct LeadObstacles {
  std::optional<kernel::Rect> sheet;
  std::vector<ContourBox> contours;
};

// The smallest distance from the points to the sheet sides (negative
// outside the sheet) and to every contour segment whose box comes within
// `margin` of the points' box; +∞ when nothing is measured; values that are
// not numbers are ignored. When `evaluations` is given it counts the
// point-to-segment distances measured.
double lead_clearance(const LeadObstacles& obstacles, std::span<const P> points, double margin,
                      std::size_t* evaluations = nullptr);

// The clearance of both leads, sampled every 0.05 mm; a missing lead-out
// sets no limit, and a value that is not a number gives way to the other.
double planned_start_clearance(const PlannedStart& start, const LeadObstacles& obstacles,
                               double margin);

}  // namespace torvane::cam
