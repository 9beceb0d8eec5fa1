// The machine profile: one cutting machine's process, bed, speeds, drawing
// layer rules, sheet and offcut sizes, corner slowdown, milled layers and post
// settings. Plain values; reading, writing and checking live beside it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/post/post_config.hpp"
#include "core/preset/process.hpp"
#include "geometry/part.hpp"

namespace torvane::core {

// The bed's travel in millimetres.
struct Bed {
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const Bed&, const Bed&) = default;
};

// A named sheet size: width along X, length along Y, millimetres.
struct StockSize {
  std::string name;
  double w_mm = 0.0;
  double l_mm = 0.0;

  friend bool operator==(const StockSize&, const StockSize&) = default;
};

// A drawing layer that a router cuts as a feature. No depth: a drill goes
// through, a pocket or an engraving takes its depth per part.
struct MilledLayer {
  std::string layer;
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
  std::optional<double> depth_mm;

  friend bool operator==(const MilledLayer&, const MilledLayer&) = default;
};

// Corners turning more than `angle_deg` are cut at `feed_share` of the cut
// feed for `distance_mm` before and after the corner.
struct CornerSlowdown {
  double angle_deg = 0.0;
  double feed_share = 0.0;
  double distance_mm = 0.0;

  friend bool operator==(const CornerSlowdown&, const CornerSlowdown&) = default;
};

// Climb cuts outlines clockwise and holes counterclockwise; Conventional
// runs the other way.
enum class CutDirection : std::uint8_t { Climb, Conventional };
constexpr std::array<std::string_view, 2> enum_names(CutDirection) { return {"Climb", "Conventional"}; }

// "DIM", "TEXT", "NOTES": the layers an import skips unless a profile says otherwise.
std::vector<std::string> default_ignore_layers();
// "MARK", "ETCH": the layers an import turns into mark lines by default.
std::vector<std::string> default_mark_layers();

// The share of an offcut size a leftover must reach by default.
inline constexpr double DEFAULT_OFFCUT_SMALLEST = 0.9;

// The member initializers are the values of keys absent on read.
struct MachineProfile {
  std::uint32_t schema = 3;
  std::string id;
  std::string name;
  Process process = Process::Plasma;
  std::string controller;
  std::string about;
  Bed bed_mm;
  WorkUnits display_units = WorkUnits::in;
  CutDirection cut_direction = CutDirection::Climb;
  double rapid_mm_min = 0.0;
  double ihs_overhead_s = 0.0;
  std::optional<std::filesystem::path> hot_folder;  // the table folder
  std::vector<StockSize> stock_sizes;
  std::vector<std::string> ignore_layers = default_ignore_layers();
  std::vector<std::string> mark_layers = default_mark_layers();
  PostConfig post;
  std::vector<std::string> setup_notes;
  double recut_clearance_mm = 12.7;
  std::vector<StockSize> offcut_sizes;
  double offcut_smallest = DEFAULT_OFFCUT_SMALLEST;
  std::optional<CornerSlowdown> corner_slowdown;
  std::vector<MilledLayer> milled_layers;
  // The controller times every pierce from its own cut chart, so a post
  // without a dwell line loses no pierce delay.
  bool controller_pierce_delay = false;

  friend bool operator==(const MachineProfile&, const MachineProfile&) = default;
};

// An independent copy (the record owns all it holds).
MachineProfile clone_machine_profile(const MachineProfile& profile);

}  // namespace torvane::core
