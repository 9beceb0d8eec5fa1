// Lattices of one part: a motif of one or two copies repeated along a row by
// a pitch and the rows stacked by a second vector, as dense as the part's
// no-fit polygons allow, and the exact search for that second vector (the row
// offset and height) once the pitch is known.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/overlay.hpp"
#include "nest/patterns/breakpoints.hpp"
#include "nest/patterns/lattice_record.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

// Rows along x for gather bottom, along y for gather left, otherwise along x
// on a sheet at least as tall as it is wide.
bool primary_rows_along_x(const NestProblem& problem);

// The anchor key of motif copy k: its distances to the gather corner's two
// sides, the side across the cross axis first (smaller is nearer).
std::pair<double, double> motif_corner_key(const NestProblem& problem, std::uint64_t part,
                                           std::span<const MotifCopy> motif, std::uint64_t k);

// Every point (x, y) of every ring becomes (x cos - y sin + tx, y cos + x sin
// + ty); each ring is then closed.
std::vector<kernel::Polygon> transform_polygons(std::span<const kernel::Polygon> polygons, double cos, double sin,
                                                double tx, double ty);

// The second lattice vector for pitch t in the row frame: the shift s in
// (-t/2, t/2] of the next row and its height h (with a 0.0002 margin), as
// low as the envelope allows over every column s + k t, tidy fractions of t
// preferred within 0.1 %, higher rows up to 63 cleared too. Nothing for a
// pitch of 0.0002 or less, an empty envelope, or no finite positive height.
struct RowOffset {
  double s = 0.0;
  double h = 0.0;
};
std::optional<RowOffset> find_row_offset(const BreakpointProfile& envelope, double t);

// The densest lattice of the motif (one or two copies of `part`, first at
// the origin) with rows along x or y, or nothing: an overlapping motif, no
// pitch, no row offset, or no trial that keeps every copy out of every other
// copy's no-fit region. `wider_pitches` also tries pitches 8 to 48 % wider.
std::optional<Lattice> lattice_layout(const NestProblem& problem, std::uint64_t part, std::vector<MotifCopy> motif,
                                      bool rows_along_x, bool wider_pitches);

}  // namespace torvane::nest
