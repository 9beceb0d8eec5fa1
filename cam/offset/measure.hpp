// Lengths and points along toolpath segments: the one segment-length rule
// (an arc by its start radius and the shared sweep rule), measured runs,
// point rows for point-by-point checks, and runs reversed.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"

namespace torvane::cam {

// Length of `seg` starting at `from`: a line's chord, an arc's start radius
// times its absolute sweep (so an arc ending where it starts is a full turn).
double segment_length(P from, const Seg& seg);

// The run of `segs` walked from `start`: each segment's start, the length
// before it, and the total. An empty list gives empty tables and total 0.
MeasuredPath measure_path(std::vector<Seg> segs, P start);

// True when segment i (started at starts[i]) is longer than 1e-9 mm. i must
// lie inside both lists.
bool segment_has_length(std::span<const Seg> segs, std::span<const P> starts, std::size_t i);

// The number of intervals a segment of `length` is sampled with at `step`:
// ceil(length / step) within 1..4096; 1 when the step is not positive or the
// length is not finite.
std::size_t sample_count(double length, double step);

// Points i / n of the way along a line or an arc, for i = 0..n (n + 1 points,
// both ends included).
std::vector<P> sample_line_points(P from, const Line& line, std::size_t n);
std::vector<P> sample_arc_points(P from, const Arc& arc, std::size_t n);

// The segment from `from` as points at most `step` apart (see sample_count).
std::vector<P> sample_segment(P from, const Seg& seg, double step);

// The segments run backwards: starts[k] is where segment k begins. Segment j
// of the result ends at starts[m-1-j]; arcs keep their centre and turn the
// other way. As many segments as the shorter list.
std::vector<Seg> reverse_segment_list(std::span<const Seg> segs, std::span<const P> starts);

// Where each segment of the run from `start` begins: `start`, then the end
// of every segment but the last.
std::vector<P> segment_starts(std::span<const Seg> segs, P start);

// The path of `segs` from `start` run backwards, beginning at the end of the
// last segment and ending at `start`.
std::vector<Seg> reverse_path(std::span<const Seg> segs, P start);

}  // namespace torvane::cam
