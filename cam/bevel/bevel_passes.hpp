// The passes of a beveled loop's sides: the head settings of each pass from
// the bevel table, and the torch paths of a run of consecutive sides, each
// side's drawn line moved sideways by its pass offset. A side's faces are the
// geometry model's bevel profile (the band at the top and at the bottom).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "cam/bevel/bevel_joins.hpp"
#include "cam/bevel/bevel_cuts.hpp"
#include "cam/bevel/bevel_setup.hpp"
#include "geometry/bevel.hpp"
#include "geometry/issue.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

// Which face one pass cuts.
enum class PassFace : std::uint8_t {
  Straight,  // a vertical cut
  Top,       // the top bevel
  Bottom,    // the bottom bevel
};

// One side of a beveled loop, in cutting order.
struct BevelSide {
  geometry::BevelProfile faces;
  kernel::Pline path;  // open, in the direction of travel
  std::vector<PassFace> passes;
  P end;        // the contour vertex where the side ends
  P start_dir;  // unit tangents at the start and end of the path
  P end_dir;
  friend bool operator==(const BevelSide&, const BevelSide&) = default;
};

// The head settings of one pass: a straight pass (or a face the side lacks)
// is square with offset w/2 and kerf w; a face pass takes the table's row for
// its angle, with offset kerf / (2 cos a) - tan a x reach x sign + row offset.
PassSettings pass_settings(const geometry::BevelProfile& faces, PassFace face, const BevelSetup& setup,
                           double cut_width_mm, double feed_mm_min);

// The settings of pass `pass` of each side of the run (first, first + 1, ...
// mod the side count), in run order.
std::vector<PassSettings> pass_cuts_for_run(std::span<const BevelSide> sides, std::size_t first, std::size_t length,
                                            std::size_t pass, const BevelSetup& setup, double cut_width_mm,
                                            double feed_mm_min);

// Every pass of every side, sides in order, each side's passes in order.
std::vector<PassSettings> pass_cuts_for_sides(std::span<const BevelSide> sides, const BevelSetup& setup,
                                              double cut_width_mm, double feed_mm_min);

// The torch path of each side of the run, its drawn line moved by its pass
// offset (to the right with Conventional, to the left with Climb); the Bevel
// error about a too-tight arc when an offset fails or leaves nothing.
expected<std::vector<std::vector<PathPiece>>, geometry::Issue> offset_run_sides(
    std::span<const BevelSide> sides, std::size_t first, std::size_t length, std::span<const PassSettings> passes,
    core::CutDirection direction);

// The segments of a polyline with their start points, those whose ends lie
// within 1e-5 of each other left out.
std::vector<PathPiece> path_segments(const kernel::Pline& pl);

}  // namespace torvane::cam
