// One lap of router milling: the whole path run once while the height goes
// linearly from one value to another, lifted over holding tabs with 45-degree
// flanks, descending no faster than the plunge feed, with no redundant
// height moves.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "cam/plan/toolpath.hpp"

namespace torvane::cam {

// A holding tab on a closed path: its centre as a distance along the path
// and its width along it.
struct PlacedTab {
  double center_mm = 0.0;
  double width_mm = 0.0;
  friend bool operator==(const PlacedTab&, const PlacedTab&) = default;
};

// The steps of a milled path under construction, with the height last
// commanded (by RapidZ, ZMove or Ramp; none until one is).
struct MillOps {
  std::optional<double> z;
  std::vector<ToolpathOp> ops;
  double plunge_mm_min = 0.0;  // the feed of every ZMove appended here

  void push(ToolpathOp op) { ops.push_back(std::move(op)); }
  // Append unless the height already commanded lies within 1e-9 of `to_z`.
  void rapid_z_if_needed(double to_z);
  void zmove_if_needed(double to_z);
};

// Appends one lap of `path` from height z_from at its start to z_to at its
// end at `feed_mm_min`. Tabs count only when the lap goes below
// `tab_top_z`; the path is split where the height profile bends, level
// pieces become Cuts and the others Ramps, all of `kind`.
void cut_lap(MillOps& out, const MeasuredPath& path, double z_from, double z_to,
             double feed_mm_min, std::span<const PlacedTab> tabs, double tab_top_z, CutKind kind);

}  // namespace torvane::cam
