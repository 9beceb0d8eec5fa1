// Holding tabs of a router contour: whether it gets them, how many and how
// wide, and where along the path they sit, spread evenly and slid within
// their share of the path off sharp corners and tight arcs.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "cam/mill/mill_lap.hpp"
#include "cam/mill/mill_params.hpp"

namespace torvane::cam {

// A stretch of the path that turns the tool: a corner (start = end) or an
// arc, with its turn in radians; `sharp` spans can block tab positions.
struct TurnSpan {
  double start_mm = 0.0;
  double end_mm = 0.0;
  double turn_rad = 0.0;
  bool sharp = false;
  friend bool operator==(const TurnSpan&, const TurnSpan&) = default;
};

struct TabPlacement {
  std::vector<PlacedTab> tabs;  // in increasing centre
  double tab_top_z = 0.0;       // tab height less the stock thickness
  bool left_out = false;        // should have had tabs but has no room
};

// The indices of the segments longer than 1e-9 mm.
std::vector<std::size_t> segments_with_length(const MeasuredPath& path);

// The corners and arcs of the path for a tab window of `window` mm; on a
// closed path (ends within 0.025 mm) also the closing corner, and every span
// repeated one lap before and after, kept within -window .. L + window.
std::vector<TurnSpan> turn_spans(const MeasuredPath& path, double window);

// Each span shifted by each offset in turn, kept when it ends at or after
// -window and starts at or before length + window.
std::vector<TurnSpan> repeat_turn_spans_over_laps(std::span<const TurnSpan> spans,
                                                  std::span<const double> offsets, double length,
                                                  double window);

// T_0 = 0 and T_{j+1} = T_j + the turn of span j.
std::vector<double> cumulative_turns(std::span<const TurnSpan> spans);

// The turn between distances s and e (corners at either end included).
double window_turn(std::span<const TurnSpan> spans, std::span<const double> cumulative, double s,
                   double e);

// True when the window from p to p + window turns by 30 degrees less 1e-6
// rad or more.
bool path_distance_lookup(std::span<const TurnSpan> spans, std::span<const double> cumulative,
                          double window, double p);

// Of each span's start, end, start - window and end - window, in that order,
// those whose window turns too much (unsorted).
std::vector<double> tight_window_starts(std::span<const TurnSpan> spans,
                                        std::span<const double> cumulative, double window);

// The sharp spans that some tight window start (ascending) falls on or
// between start - window and end, in span order.
std::vector<TurnSpan> sharp_spans_near_tight_windows(std::span<const TurnSpan> spans,
                                                     std::span<const double> tight_starts,
                                                     double window);

// The tabs of one contour; `gets_tabs` is the driver's answer for it.
TabPlacement place_tabs(const MeasuredPath& path, bool gets_tabs, const MillParams& params);

}  // namespace torvane::cam
