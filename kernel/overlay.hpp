// Union and difference of polygons with holes, on Clipper at a fixed integer
// grid of 1e-5 mm, non-zero fill. Inputs may run either way round; results
// always have counter-clockwise outer rings and clockwise holes, every ring
// closed (its first point repeated at the end).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::kernel {

// A ring of points; as input it may or may not repeat its first point.
using Ring = std::vector<P>;

struct Polygon {
  Ring outer;
  std::vector<Ring> holes;
};

// Grid of the overlay: millimetres times this are rounded to integers.
inline constexpr double overlay_scale = 1e5;

// The area covered by any of the polygons.
std::vector<Polygon> overlay_union(std::span<const Polygon> polygons);

// The area of the subject polygons not covered by any clip polygon.
std::vector<Polygon> overlay_difference(std::span<const Polygon> subject,
                                        std::span<const Polygon> clip);

// The same area as overlay_difference, for clip polygons that reach far
// beyond the subject: each clip ring first keeps only the edges whose box
// comes near the subject's box, its other vertices drawn in close around
// that box, which leaves its winding about every point near the subject as
// it was. The kept edges are the same grid edges, so the result is the
// difference's own.
std::vector<Polygon> overlay_difference_near(std::span<const Polygon> subject,
                                             std::span<const Polygon> clip);

// The same for clip polygons whose outer rings already run counter-clockwise
// and holes clockwise on the grid (see ring_ccw_on_grid), as the caller makes
// sure: their rings are taken as they are.
std::vector<Polygon> overlay_difference_near_in_sense(std::span<const Polygon> subject,
                                                      std::span<const Polygon> clip);

// overlay_difference_near (or, in sense, overlay_difference_near_in_sense)
// taken one ring at a time, for callers that hold their clip rings in other
// shapes than polygons or make many differences in a row: the subject
// polygons first, then the clip rings polygon by polygon, each outer ring
// before its holes, and the result. An object serves one difference after
// another and keeps its buffers between them.
class NearDifference {
 public:
  // in_sense: the clip rings already run as overlay_difference_near_in_sense
  // takes them.
  explicit NearDifference(bool in_sense);
  ~NearDifference();
  NearDifference(const NearDifference&) = delete;
  NearDifference& operator=(const NearDifference&) = delete;

  void add_subject(const Polygon& polygon);
  // Whether the ring counts: its polygon's holes are to be added only then.
  bool add_clip_outer(std::span<const P> ring);
  void add_clip_hole(std::span<const P> ring);
  void add_clip(const Polygon& polygon);
  // The difference of what was added; the object is then empty again.
  std::vector<Polygon> result();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether the ring, put on the overlay's grid, runs counter-clockwise (a ring
// of no area counts as counter-clockwise), as the overlay sees it.
bool ring_ccw_on_grid(std::span<const P> ring);

// The rings (closed or not; outers counter-clockwise and holes clockwise)
// offset by delta, outwards when positive, with round joins stepping by
// 0.1 rad and the same distance for every ring. The polygons come in
// Clipper's order. A delta that is not finite gives nothing.
std::vector<Polygon> overlay_offset_round(std::span<const Ring> rings, double delta);

// Signed area of a ring (closed or not), positive counter-clockwise.
double ring_signed_area(std::span<const P> ring);

// Area of a polygon: its outer ring less its holes, whatever their senses.
double polygon_area(const Polygon& polygon);

}  // namespace torvane::kernel
