// Process presets: one cut-chart entry saying how one material at one
// thickness is cut by one machine with one process, with every record inside
// it, and the cut width that toolpaths, posts, coupons and checks all share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preset/process.hpp"

namespace torvane::core {

// Lengths are millimetres, feeds millimetres per minute, times seconds and
// angles degrees, whatever units the user sees. Member initializers are the
// values a stored record takes when it leaves a defaulted key out.

enum class LeadKind : std::uint8_t {
  Line,  // a straight lead
  Arc,   // an arc lead
};
constexpr std::array<std::string_view, 2> enum_names(LeadKind) { return {"Line", "Arc"}; }

// A lead-in or lead-out. Both numbers are always stored; a Line lead keeps a
// radius that it does not use.
struct Lead {
  LeadKind kind = LeadKind::Line;
  double length_mm = 0.0;
  double radius_mm = 0.0;

  friend bool operator==(const Lead&, const Lead&) = default;
};

// The gentler settings for holes up to `max_size_mm` (the larger side of the
// hole's outline as drawn).
struct SmallHoles {
  double max_size_mm = 0.0;
  double feed_percent = 0.0;  // share of the preset's feed_mm_min
  Lead lead_in;
  std::optional<Lead> lead_out;  // none: no lead-out on small holes

  friend bool operator==(const SmallHoles&, const SmallHoles&) = default;
};

// Bridges left in a through-cut so that parts stay put until broken out.
struct Tabs {
  double width_mm = 0.0;    // at the bridge's top
  double height_mm = 0.0;   // stock left standing, up from the bottom
  double spacing_mm = 0.0;  // the most distance between two tabs along a cut
  bool on_holes = false;

  friend bool operator==(const Tabs&, const Tabs&) = default;
};

// A thin layer left under every through-cut.
struct OnionSkin {
  double thickness_mm = 0.0;
  bool final_pass = true;  // true: cut through in a last lap; false: left on

  friend bool operator==(const OnionSkin&, const OnionSkin&) = default;
};

// The relief cut into inside corners; written in these lower-case forms.
enum class DogboneStyle : std::uint8_t { dogbone, t_bone };
constexpr std::array<std::string_view, 2> enum_names(DogboneStyle) {
  return {"dogbone", "t_bone"};
}

// A router's tool and depths.
struct MillSettings {
  double tool_diameter_mm = 0.0;  // the cut width of a Mill preset
  double spindle_rpm = 0.0;       // fractional, not a whole number
  double plunge_mm_min = 0.0;
  double step_down_mm = 0.0;  // the most the tool goes down in one pass
  double breakthrough_mm = 0.3;  // how far the last pass goes past the stock's bottom
  std::optional<double> ramp_angle_deg;    // none: plunge straight down
  std::optional<Tabs> tabs;                // none: no tabs
  std::optional<double> engrave_depth_mm;  // none: mark lines are left out
  std::optional<double> stepover_pct;      // of the tool diameter; none: 40
  std::optional<OnionSkin> onion_skin;     // none: no skin
  std::optional<DogboneStyle> dogbones;    // none: no corner relief

  friend bool operator==(const MillSettings&, const MillSettings&) = default;
};

struct LaserSettings {
  double power_percent = 0.0;
  std::uint32_t passes = 1;  // times the whole job is cut

  friend bool operator==(const LaserSettings&, const LaserSettings&) = default;
};

struct WaterjetSettings {
  std::uint8_t quality = 0;  // the maker's edge quality, 1 (rough) to 5 (fine)

  friend bool operator==(const WaterjetSettings&, const WaterjetSettings&) = default;
};

// One row of the bevel table, as measured on a bevel calibration coupon.
struct BevelRow {
  double angle_deg = 0.0;  // the bevel this row produces
  double tilt_deg = 0.0;   // the head tilt that produces it
  double kerf_mm = 0.0;
  double feed_mm_min = 0.0;
  double offset_mm = 0.0;  // sideways correction; may be negative

  friend bool operator==(const BevelRow&, const BevelRow&) = default;
};

// The preset itself; the fields in the order of its JSON keys. A preset owns
// everything inside it, so a copy is a deep copy.
struct ProcessPreset {
  std::uint32_t schema = 3;
  std::string id;
  std::string machine_id;  // empty: not yet given a machine
  std::string name;
  Process process = Process::Plasma;
  std::string material;
  double thickness_mm = 0.0;
  std::uint16_t amps = 0;  // whole amperes for Plasma; 0 by convention otherwise
  double kerf_mm = 0.0;    // a Mill preset keeps 0: its cut width is the tool
  double feed_mm_min = 0.0;
  double pierce_delay_s = 0.0;
  std::optional<double> pierce_height_mm;  // for posts whose G-code moves Z
  std::optional<double> cut_height_mm;
  std::optional<double> plunge_mm_min;  // pierce height down to cut height
  std::optional<double> thc_volts;      // for controllers that read it from the G-code
  Lead lead_in;
  std::optional<Lead> lead_out;          // none: no lead-out
  std::optional<SmallHoles> small_holes;  // none: small holes cut like any contour
  double overcut_mm = 0.0;
  bool chain_blocks = true;  // a block of touching rectangles from one pierce
  double part_spacing_mm = 0.0;
  double edge_margin_mm = 0.0;
  std::string note;
  std::optional<LaserSettings> laser;        // exactly on Laser presets
  std::optional<MillSettings> mill;          // exactly on Mill presets
  std::optional<WaterjetSettings> waterjet;  // exactly on Waterjet presets
  std::vector<BevelRow> bevel;               // empty: the head tilts to the wanted angle

  friend bool operator==(const ProcessPreset&, const ProcessPreset&) = default;
};

// The width of the cut: the tool diameter of a Mill preset that has mill
// settings, otherwise the kerf (also for a Mill preset without them).
double preset_cut_width_mm(const ProcessPreset& preset);

}  // namespace torvane::core
