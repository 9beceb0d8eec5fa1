// The settings of router milling and of the feature checks, taken from a
// milling preset (a Mill preset with mill settings) and the machine's post.
#pragma once

#include <optional>

#include "core/preset/preset.hpp"

namespace torvane::cam {

struct MillParams {
  std::optional<double> ramp_angle_deg;
  std::optional<double> engrave_depth_mm;
  std::optional<core::OnionSkin> onion_skin;
  std::optional<core::Tabs> tabs;
  double thickness_mm = 0.0;  // the measured stock thickness when one was accepted
  double breakthrough_mm = 0.0;
  double step_down_mm = 0.0;
  double plunge_mm_min = 0.0;
  double safe_height_mm = 0.0;      // the post's
  double approach_height_mm = 0.0;  // the smaller of the safe height and 1.0
  double tool_diameter_mm = 0.0;
  std::optional<core::DogboneStyle> dogbones;
  friend bool operator==(const MillParams&, const MillParams&) = default;
};

}  // namespace torvane::cam
