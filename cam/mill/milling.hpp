// Router milling of a planned sheet: the milled features first, then every
// contour of the sheet plan cut in depth passes (ramped or plunged, over
// holding tabs, with corner reliefs), mark lines engraved when an engraving
// depth is set, and the onion skins cut through at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "cam/mill/mill_lap.hpp"
#include "cam/mill/mill_params.hpp"
#include "cam/plan/toolpath.hpp"

namespace torvane::cam {

// Whether the contour started by this pierce gets holding tabs.
using TabTest = std::function<bool(const PierceSource&)>;
// Whether the corner of this contour with the given relief point gets a
// relief, for a tool of the given radius.
using ContourReliefTest = std::function<bool(const PierceSource&, P corner, double radius)>;

struct MilledSheet {
  std::vector<ToolpathOp> ops;
  std::uint32_t tabs_left_out = 0;  // contours that were to get tabs and had no room
};

// A contour saved for the onion skin's final laps, in cutting order.
struct FinalLapContour {
  std::vector<Seg> lead_in;
  MeasuredPath path;
  std::vector<PlacedTab> tabs;
  PierceSource source;
  P pierce;
  P profile_start;
  double feed_mm_min = 0.0;
  double tab_top_z = 0.0;
  bool ramped = false;
};

// ceil(depth / step), saturating into an unsigned count, within 1..500.
std::uint32_t mill_pass_count(double depth, double step);

// The router toolpath of a sheet: `feature_ops` (ending at the safe height)
// after a RapidZ to it, then the sheet plan with each contour group milled,
// marks engraved or dropped, and the final laps after "Onion skin: final
// laps" when the skin is in effect with a final pass.
MilledSheet plan_milling(std::span<const ToolpathOp> sheet_ops, const MillParams& params,
                         const TabTest& gets_tabs, std::span<const ToolpathOp> feature_ops,
                         const ContourReliefTest& wants_relief);

}  // namespace torvane::cam
