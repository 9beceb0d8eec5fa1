// Where the torch pierces for one chain of a bevel pass and how it reaches
// the chain's cut path: the start on a closed chain with its overcut and
// scrap-side leads, the straight lead and the search for solid plate on an
// open chain, the level pierce and tilt on the way in, and the regions that
// the loop's closed chains have cut away.
#pragma once

#include <span>
#include <vector>

#include "base/expected.hpp"
#include "cam/bevel/bevel_cuts.hpp"
#include "cam/bevel/bevel_joins.hpp"
#include "cam/bevel/bevel_setup.hpp"
#include "cam/plan/plan_records.hpp"
#include "geometry/issue.hpp"

namespace torvane::cam {

// The loop-wide lengths the start search uses.
struct StartDistances {
  double lead_mm = 0.0;              // the lead-in's size: 2 x radius for an arc, else its length
  double pierce_clearance_mm = 0.0;  // from earlier cuts
  double longest_lead_mm = 0.0;      // the search gives up past this length
};

// What the chain's start is placed among.
struct StartContext {
  const BevelLoop& loop;
  const BevelSetup& setup;
  const CutSettings& settings;
  StartDistances distances;
  NeighbourTest near_neighbour;               // none: no other parts
  std::span<const ToolpathOp> emitted;        // the loop's steps so far
  std::span<const kernel::Pline> cut_away;    // regions cut out by earlier closed chains
};

struct ChainStart {
  std::vector<CutPiece> pieces;  // lead-in, path (with overcut when closed), lead-out
  P pierce;
};

// The chain's cut path with its leads and pierce point, or the failure (no
// solid plate for an open chain's pierce, at the path's start; a hole too
// small to pierce level in, without position).
expected<ChainStart, geometry::Issue> place_chain_start(const StartContext& ctx, std::vector<CutPiece> path,
                                                        bool closed);

// The lead to use at `at` on the path where the head's signed tilt is
// `tilt_deg`: at least long enough to start beyond the beveled kerf on the
// scrap side, and an arc whenever the head is tilted (a Line lead's length
// its radius, never less than half the beveled kerf).
core::Lead lead_size(const core::Lead& lead, P at, double tilt_deg, const BevelLoop& loop,
                     const BevelSetup& setup, const CutSettings& settings);

// Adds what a closed chain's path cut away (the area inside its top path and
// inside each of its bottom traces) to `regions`.
void record_cut_region(std::span<const CutPiece> path, const PierceSource& source, const BevelSetup& setup,
                       std::vector<kernel::Pline>& regions);

}  // namespace torvane::cam
