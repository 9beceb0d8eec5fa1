// Joining of open paths: finds which path ends meet (within 0.025 mm, chains
// of near ends included), walks from path to path through these junctions and
// returns the walks that come back to their start as closed loops and the
// others as open chains. A pure function, safe from any thread.
#pragma once

#include <vector>

#include "kernel/pline.hpp"

namespace torvane::geometry {

// Ends closer than this (transitively) meet in one junction.
inline constexpr double join_tolerance = 0.025;

// A walk of joined paths that does not close.
struct OpenChain {
  kernel::Pline pline;  // open, at least 2 vertices
  kernel::P start;      // junction at the first vertex, equal to it
  kernel::P end;        // junction at the last vertex, equal to it

  friend bool operator==(const OpenChain&, const OpenChain&) = default;
};

struct JoinedPaths {
  std::vector<kernel::Pline> loops;      // closed by joining
  std::vector<OpenChain> open_chains;
};

// Joins open paths of at least 2 vertices each (their closed flags are not
// looked at; a path without vertices is passed over). Both lists follow the
// order of each walk's first path in the input. Every path end is moved onto
// the mean of its junction; bulges stay as they are.
JoinedPaths join_open_paths(std::vector<kernel::Pline> paths);

}  // namespace torvane::geometry
