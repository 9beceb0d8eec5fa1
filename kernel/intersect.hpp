// Intersections of line and arc segments (crossings, touches and overlapping
// collinear or concentric pieces, within a distance tolerance), and the
// searches over one polyline (self-intersections) or two, which use a box
// index so that polylines of many thousands of segments stay fast.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::kernel {

// A stretch shared by two segments, from `start` to `end` in the direction
// of travel of the first segment.
struct SegmentOverlap {
  P start;
  P end;
};

// What two segments have in common: up to two single points (crossings or
// touches) and up to two overlapping stretches. Points are ordered along the
// first segment; a point equal to a segment end within the tolerance is that
// end exactly.
struct SegmentIntersections {
  std::uint8_t point_count = 0;
  std::uint8_t overlap_count = 0;
  std::array<P, 2> points{};
  std::array<SegmentOverlap, 2> overlaps{};
  bool empty() const { return point_count == 0 && overlap_count == 0; }
};

// Segment 1 runs from s1 (with its bulge) to e1, segment 2 from s2 to e2.
// Points within eps of both segments count as common.
SegmentIntersections intersect_segments(const PlineVertex& s1, P e1, const PlineVertex& s2, P e2,
                                        double eps = 1e-5);

struct PlineIntersect {
  std::size_t segment1 = 0;
  std::size_t segment2 = 0;
  P point;
};

struct PlineOverlap {
  std::size_t segment1 = 0;
  std::size_t segment2 = 0;
  P start;
  P end;
};

// Results ordered by (segment1, segment2).
struct PlineIntersections {
  std::vector<PlineIntersect> points;
  std::vector<PlineOverlap> overlaps;
  bool empty() const { return points.empty() && overlaps.empty(); }
};

// Where a polyline meets itself: every pair of segments (segment1 <
// segment2) that cross, touch or overlap, except at the vertex joining two
// consecutive segments. Segments shorter than eps (repeated vertices) are
// passed over, so a vertex repeated within eps is no touch. A crossing at a
// vertex is reported once for each segment that ends there.
PlineIntersections pline_self_intersections(const Pline& pl, double eps = 1e-5);

// The same question answered yes or no, stopping at the first finding.
bool pline_has_self_intersection(const Pline& pl, double eps = 1e-5);

// Where two polylines meet: segment1 indexes a, segment2 indexes b.
PlineIntersections pline_intersections(const Pline& a, const Pline& b, double eps = 1e-5);

// True when the two polylines meet anywhere, stopping at the first finding.
bool plines_intersect(const Pline& a, const Pline& b, double eps = 1e-5);

}  // namespace torvane::kernel
