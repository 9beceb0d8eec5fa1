// A lattice of one part: a motif of one or two copies repeated along a row by
// the vector a and the rows repeated by b, with its density. The lattice
// search builds them; the problem keeps them per part in a once-filled cell
// and the placer lays copies out from a chosen one.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::nest {

// One copy of the motif.
struct MotifCopy {
  std::uint64_t orientation = 0;  // into the part's orientations
  kernel::P offset;               // from the motif's origin; the first copy at (0, 0)
  friend bool operator==(const MotifCopy&, const MotifCopy&) = default;
};

// Copy k of cell (i, j) lies at motif[k].offset + i a + j b.
struct Lattice {
  std::vector<MotifCopy> motif;  // one or two copies
  std::uint64_t anchor = 0;      // the motif copy nearest the gather corner
  kernel::P a;                   // along a row
  kernel::P b;                   // from a row to the next
  kernel::P box_min;             // box of the motif
  kernel::P box_max;
  double area_per_copy = 0.0;  // |a × b| / motif copies: smaller is denser
  friend bool operator==(const Lattice&, const Lattice&) = default;
};

// The lattices of every part, in part order (a list may be empty).
using LatticeTable = std::vector<std::vector<Lattice>>;

}  // namespace torvane::nest
