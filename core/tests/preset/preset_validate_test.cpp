// The preset check: one table of presets, each a valid preset of one process
// with a change, and the exact problems it must give, in order; then one
// preset with faults in every section against its whole expected list.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/preset/preset.hpp"
#include "core/preset/preset_validate.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::geometry {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// FieldProblem. Without it a failed list comparison would show raw bytes instead of paths and
// messages.
void PrintTo(const FieldProblem& p, std::ostream* os) { *os << p.path << ": " << p.message; }
}  // namespace torvane::geometry

namespace {
using namespace torvane::core;
using torvane::geometry::FieldProblem;

// Each ordered comparison with NaN is false, so a check written as "reject when x <= 0" would let
// it through. The cases feed it in to hold the checks to rejecting it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The base that the four process builders below start from. It sets only what they share and
// leaves process settings and optional parts at their defaults. A value changed here reaches every
// row of the table, so the expected lists must still hold afterwards.
ProcessPreset common(Process process) {
  ProcessPreset p;
  p.id = "mild-steel-6mm";
  p.name = "Mild steel 6 mm";
  p.process = process;
  p.material = "Mild steel";
  p.thickness_mm = 6.0;
  p.kerf_mm = 1.5;
  p.feed_mm_min = 2500.0;
  p.pierce_delay_s = 0.5;
  p.lead_in = Lead{LeadKind::Arc, 4.0, 2.0};
  p.part_spacing_mm = 1.5;  // exactly the kerf
  p.edge_margin_mm = 10.0;
  return p;
}

// Plasma with every optional part present and valid.
ProcessPreset plasma() {
  ProcessPreset p = common(Process::Plasma);
  p.amps = 45;
  p.pierce_height_mm = 3.8;
  p.cut_height_mm = 1.5;
  p.plunge_mm_min = 500.0;
  p.thc_volts = 120.0;
  p.lead_out = Lead{LeadKind::Line, 2.0, 0.0};
  // A Lead is written as kind, length, radius. The line lead-in has radius 0, which a line may
  // have, while the arc lead-out needs its radius above 0.
  p.small_holes = SmallHoles{20.0, 60.0, Lead{LeadKind::Line, 3.0, 0.0}, Lead{LeadKind::Arc, 1.0, 1.0}};
  p.note = "Hypertherm chart line 12, 45 A nozzle";
  // The values of a row are angle, tilt, kerf, feed and offset. Angle and tilt must both lie above
  // 0 and at most at 60, and the offset may be negative, as in the second row. Cases that change
  // bevel[0] or bevel[1] rely on there being two rows here.
  p.bevel = {BevelRow{30.0, 31.0, 1.6, 1800.0, 0.0}, BevelRow{45.0, 46.5, 1.8, 1500.0, -0.2}};
  return p;
}

ProcessPreset laser() {
  ProcessPreset p = common(Process::Laser);
  // Kerf and spacing are lowered together, so the spacing again equals the kerf and sits exactly
  // on its lower limit.
  p.kerf_mm = 0.2;
  p.part_spacing_mm = 0.2;
  p.laser = LaserSettings{100.0, 1};
  return p;
}

// 12 mm stock, a 6 mm tool in 3 mm passes, and every mill option valid but
// the onion skin (judged in its own cases).
ProcessPreset mill() {
  ProcessPreset p = common(Process::Mill);
  p.thickness_mm = 12.0;
  // A mill preset may have a kerf of 0, because its spacing is measured against the tool diameter.
  // The 6 mm spacing below equals the 6 mm tool, the smallest value that passes.
  p.kerf_mm = 0.0;
  p.part_spacing_mm = 6.0;
  p.lead_in = Lead{LeadKind::Line, 2.0, 0.0};
  p.chain_blocks = false;
  MillSettings m;
  m.tool_diameter_mm = 6.0;
  m.spindle_rpm = 18000.5;
  m.plunge_mm_min = 300.0;
  m.step_down_mm = 3.0;
  m.breakthrough_mm = 0.3;
  // 45 degrees here and the 50 percent stepover below are the upper ends of their ranges. Every
  // mill case with an empty expected list that keeps them therefore also shows that those ends are
  // allowed.
  m.ramp_angle_deg = 45.0;
  // The third value is the spacing: read as a height, 150 would be rejected on 12 mm stock. Cases
  // that go through m.tabs need this optional to stay filled.
  m.tabs = Tabs{5.0, 2.0, 150.0, true};
  m.engrave_depth_mm = 0.5;
  m.stepover_pct = 50.0;
  m.dogbones = DogboneStyle::t_bone;
  p.mill = m;
  return p;
}

ProcessPreset waterjet() {
  ProcessPreset p = common(Process::Waterjet);
  p.kerf_mm = 0.9;
  p.part_spacing_mm = 2.0;
  // Quality 5 is the top of the allowed range, so the valid waterjet case covers that end and the
  // table adds 0, 1 and 6.
  p.waterjet = WaterjetSettings{5};
  return p;
}

// One row of the table. The base is a function and not a finished preset, so each row changes its
// own fresh copy and can't affect another row. The expected list is complete and ordered, and an
// empty one means the preset must pass.
struct Case {
  const char* what;
  ProcessPreset (*base)();
  std::function<void(ProcessPreset&)> change;
  std::vector<FieldProblem> expected;
};

const char* const name_chars = "Name can't contain line breaks, parentheses, or semicolons.";
const char* const id_rule = "Use 1 to 64 lowercase letters, digits, and dashes for the ID.";
// Which of the two spacing texts appears depends on the process and not on the width used: a mill
// preset without settings is measured against its kerf and still gets this one.
const char* const tool_spacing = "Part spacing must be at least the tool diameter.";
const char* const kerf_spacing = "Part spacing must be at least the kerf width.";
const char* const bevel_range = "A bevel row's angle and tilt must be more than 0° and at most 60°.";
const char* const own_angle = "Each bevel row needs its own angle.";
const char* const m7 =
    "Depth per pass is so small that the cut would take more than 500 passes. Make it larger.";
const char* const m18 =
    "Skin thickness and the cut past the stock together must be at most the depth per pass, so "
    "the last lap cuts no deeper than the others.";

auto set_mill(std::function<void(MillSettings&)> f) {
  return [f](ProcessPreset& p) { f(*p.mill); };
}

// Builds the table once, on the first call, and hands out a reference to it. Expected problems are
// listed in the order the check reports them, which is not always the order in which a row sets
// its faults.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Valid presets of each process.
      {"valid plasma", plasma, [](ProcessPreset&) {}, {}},
      {"valid laser", laser, [](ProcessPreset&) {}, {}},
      {"valid mill", mill, [](ProcessPreset&) {}, {}},
      {"valid waterjet", waterjet, [](ProcessPreset&) {}, {}},
      {"absent lead-out, small holes and bevel add nothing", plasma,
       [](ProcessPreset& p) {
         // Small holes and lead-out are optional and the bevel list may be empty. Taking them away
         // must not leave problems behind from checks that would look inside them.
         p.lead_out.reset();
         p.small_holes.reset();
         p.bevel.clear();
       },
       {}},

      // Texts and ids.
      {"name of one tab", plasma, [](ProcessPreset& p) { p.name = "\t"; },
       {{"name", "Name can't be empty."}, {"name", name_chars}}},
      {"name with a parenthesis", plasma, [](ProcessPreset& p) { p.name = "Steel (6 mm)"; },
       {{"name", name_chars}}},
      {"blank material", plasma, [](ProcessPreset& p) { p.material = "  "; },
       {{"material", "Material can't be empty."}}},
      {"empty note", plasma, [](ProcessPreset& p) { p.note = ""; }, {}},
      {"note with a line break", plasma, [](ProcessPreset& p) { p.note = "line 1\nline 2"; },
       {{"note", "Note can't contain line breaks, parentheses, or semicolons."}}},
      {"id with a leading dash", plasma, [](ProcessPreset& p) { p.id = "-steel"; }, {{"id", id_rule}}},
      {"id with a capital", plasma, [](ProcessPreset& p) { p.id = "Steel"; }, {{"id", id_rule}}},
      {"id with a space", plasma, [](ProcessPreset& p) { p.id = "mild steel"; }, {{"id", id_rule}}},
      {"id with an underscore", plasma, [](ProcessPreset& p) { p.id = "mild_steel"; }, {{"id", id_rule}}},
      {"id of 65 characters", plasma, [](ProcessPreset& p) { p.id = std::string(65, 'a'); },
       {{"id", id_rule}}},
      {"empty id", plasma, [](ProcessPreset& p) { p.id = ""; }, {{"id", id_rule}}},
      {"id with a trailing dash", plasma, [](ProcessPreset& p) { p.id = "steel-"; }, {}},
      {"id of 64 characters", plasma, [](ProcessPreset& p) { p.id = std::string(64, 'a'); }, {}},

      // Settings of another process: named once, their contents not judged.
      {"laser preset carrying mill settings", laser,
       [](ProcessPreset& p) {
         p.mill = MillSettings{};
         p.mill->tool_diameter_mm = -1.0;
       },
       {{"mill", "Only a mill preset has mill settings."}}},
      {"plasma preset carrying laser and waterjet settings", plasma,
       [](ProcessPreset& p) {
         // Power 0, 0 passes and quality 9 would each be a problem in a preset of the matching
         // process. Here only the presence of the two blocks is reported, laser first.
         p.laser = LaserSettings{0.0, 0};
         p.waterjet = WaterjetSettings{9};
       },
       {{"laser", "Only a laser preset has laser settings."},
        {"waterjet", "Only a waterjet preset has a waterjet quality."}}},

      // Thickness and the process blocks.
      {"NaN thickness", plasma, [](ProcessPreset& p) { p.thickness_mm = nan; },
       {{"thickness_mm", "Thickness must be greater than 0."}}},
      {"NaN thickness leaves the mill comparisons and the pass count unjudged", mill,
       [](ProcessPreset& p) {
         // Against the usual 12 mm each of these would fail: 50 mm is deeper than the stock, and
         // 12.3 / 0.0001 is 123000 passes. With no usable thickness to compare with, only the
         // thickness itself is reported, so one bad field doesn't set off a row of others.
         p.thickness_mm = nan;
         p.mill->step_down_mm = 0.0001;
         p.mill->tabs->height_mm = 50.0;
         p.mill->engrave_depth_mm = 50.0;
         p.mill->onion_skin = OnionSkin{50.0, false};
       },
       {{"thickness_mm", "Thickness must be greater than 0."}}},
      {"plasma amps 0", plasma, [](ProcessPreset& p) { p.amps = 0; },
       {{"amps", "Amps must be greater than 0."}}},
      {"plasma kerf 0", plasma, [](ProcessPreset& p) { p.kerf_mm = 0.0; },
       {{"kerf_mm", "Kerf must be greater than 0."}}},
      {"laser amps 0", laser, [](ProcessPreset& p) { p.amps = 0; }, {}},
      {"laser passes 0", laser, [](ProcessPreset& p) { p.laser->passes = 0; },
       {{"laser.passes", "Passes must be from 1 to 50."}}},
      {"laser passes 51", laser, [](ProcessPreset& p) { p.laser->passes = 51; },
       {{"laser.passes", "Passes must be from 1 to 50."}}},
      {"laser passes 50", laser, [](ProcessPreset& p) { p.laser->passes = 50; }, {}},
      {"laser power 0", laser, [](ProcessPreset& p) { p.laser->power_percent = 0.0; },
       {{"laser.power_percent", "Power must be more than 0% and at most 100%."}}},
      {"laser power NaN", laser, [](ProcessPreset& p) { p.laser->power_percent = nan; },
       {{"laser.power_percent", "Power must be more than 0% and at most 100%."}}},
      {"laser without settings", laser,
       [](ProcessPreset& p) {
         p.laser.reset();
         // Infinity is greater than 0 but is still refused as a kerf. The spacing is reported too,
         // although infinity >= infinity holds, so it has to be finite as well as large enough.
         p.kerf_mm = inf;
         p.part_spacing_mm = inf;
       },
       {{"kerf_mm", "Kerf must be greater than 0."},
        {"laser", "A laser preset needs its power and passes."},
        {"part_spacing_mm", kerf_spacing}}},
      {"waterjet quality 0", waterjet, [](ProcessPreset& p) { p.waterjet->quality = 0; },
       {{"waterjet.quality", "Quality must be from 1 (rough) to 5 (fine)."}}},
      {"waterjet quality 6", waterjet, [](ProcessPreset& p) { p.waterjet->quality = 6; },
       {{"waterjet.quality", "Quality must be from 1 (rough) to 5 (fine)."}}},
      {"waterjet quality 1", waterjet, [](ProcessPreset& p) { p.waterjet->quality = 1; }, {}},
      {"waterjet without quality", waterjet, [](ProcessPreset& p) { p.waterjet.reset(); },
       {{"waterjet", "A waterjet preset needs its quality, 1 to 5."}}},

      // The mill block.
      {"500 passes exactly", mill,
       [](ProcessPreset& p) {
         // With nothing cut past the stock the depth is 10 mm, and 10 / 0.02 gives 500 passes, the
         // largest count allowed.
         p.thickness_mm = 10.0;
         p.mill->breakthrough_mm = 0.0;
         p.mill->step_down_mm = 0.02;
         p.mill->tabs.reset();
       },
       {}},
      {"more than 500 passes", mill,
       [](ProcessPreset& p) {
         p.thickness_mm = 10.0;
         p.mill->breakthrough_mm = 0.0;
         // 10 / 0.019 is about 526 passes, just over the limit of 500. The problem is put on the
         // depth per pass and not on the thickness.
         p.mill->step_down_mm = 0.019;
         p.mill->tabs.reset();
       },
       {{"mill.step_down_mm", m7}}},
      {"depth per pass 0", mill, set_mill([](MillSettings& m) { m.step_down_mm = 0.0; }),
       {{"mill.step_down_mm", "Depth per pass must be greater than 0."}}},
      {"negative cut past the stock", mill, set_mill([](MillSettings& m) { m.breakthrough_mm = -0.1; }),
       {{"mill.breakthrough_mm", "Cut past the stock can't be negative."}}},
      {"tool, spindle and plunge 0", mill,
       set_mill([](MillSettings& m) {
         // Zero, NaN and a negative number each fail a "greater than 0" check, and each field gets
         // its own problem: the first fault doesn't end the check.
         m.tool_diameter_mm = 0.0;
         m.spindle_rpm = nan;
         m.plunge_mm_min = -1.0;
       }),
       {{"mill.tool_diameter_mm", "Tool diameter must be greater than 0."},
        {"mill.spindle_rpm", "Spindle speed must be greater than 0."},
        {"mill.plunge_mm_min", "Plunge rate must be greater than 0."}}},
      {"ramp angle above 45 and stepover below 5", mill,
       set_mill([](MillSettings& m) {
         // Both values lie just outside their ranges, 45.5 above the allowed 45 and 4.9 below the
         // allowed 5. The case of stepover 5 further down shows that the lower end itself passes.
         m.ramp_angle_deg = 45.5;
         m.stepover_pct = 4.9;
       }),
       {{"mill.ramp_angle_deg", "Ramp angle must be more than 0 and at most 45 degrees."},
        {"mill.stepover_pct", "Stepover must be between 5 and 50 percent of the tool."}}},
      {"ramp angle 0 and stepover NaN", mill,
       set_mill([](MillSettings& m) {
         // The ramp range leaves out its lower end, unlike the stepover range, so an angle of 0
         // fails. NaN must fail a range check even though it is neither below 5 nor above 50.
         m.ramp_angle_deg = 0.0;
         m.stepover_pct = nan;
       }),
       {{"mill.ramp_angle_deg", "Ramp angle must be more than 0 and at most 45 degrees."},
        {"mill.stepover_pct", "Stepover must be between 5 and 50 percent of the tool."}}},
      {"stepover 5", mill, set_mill([](MillSettings& m) { m.stepover_pct = 5.0; }), {}},
      {"onion skin deeper than a pass with a final lap", mill,
       [](ProcessPreset& p) {
         // With a final lap, that lap cuts the skin and the part past the stock in one go: 0.5 +
         // 0.3 = 0.8 mm, more than the 0.7 mm a pass may take.
         p.mill->breakthrough_mm = 0.3;
         p.mill->step_down_mm = 0.7;
         p.mill->onion_skin = OnionSkin{0.5, true};
       },
       {{"mill.onion_skin.thickness_mm", m18}}},
      {"the same onion skin left on", mill,
       [](ProcessPreset& p) {
         // The numbers are those of the case before, but without a final lap nothing cuts the 0.8
         // mm at once, so the limit on the depth per pass doesn't apply.
         p.mill->breakthrough_mm = 0.3;
         p.mill->step_down_mm = 0.7;
         p.mill->onion_skin = OnionSkin{0.5, false};
       },
       {}},
      {"onion skin as thick as the stock", mill,
       set_mill([](MillSettings& m) { m.onion_skin = OnionSkin{12.0, true}; }),
       {{"mill.onion_skin.thickness_mm",
         "Skin thickness must be less than the thickness, or nothing is roughed out."}}},
      {"onion skin 0", mill, set_mill([](MillSettings& m) { m.onion_skin = OnionSkin{0.0, false}; }),
       {{"mill.onion_skin.thickness_mm", "Skin thickness must be greater than 0."}}},
      {"tabs as high as the stock", mill, set_mill([](MillSettings& m) { m.tabs->height_mm = 12.0; }),
       {{"mill.tabs.height_mm", "Tab height must be less than the thickness, or nothing is cut."}}},
      {"tabs of no size", mill,
       set_mill([](MillSettings& m) { m.tabs = Tabs{0.0, -1.0, inf, false}; }),
       {{"mill.tabs.width_mm", "Tab width must be greater than 0."},
        {"mill.tabs.spacing_mm", "Tab spacing must be greater than 0."},
        {"mill.tabs.height_mm", "Tab height must be greater than 0."}}},
      {"engraving as deep as the stock", mill,
       set_mill([](MillSettings& m) { m.engrave_depth_mm = 12.0; }),
       {{"mill.engrave_depth_mm",
         "Engraving depth must be less than the thickness, or the lines cut through."}}},
      {"engraving depth 0", mill, set_mill([](MillSettings& m) { m.engrave_depth_mm = 0.0; }),
       {{"mill.engrave_depth_mm", "Engraving depth must be greater than 0."}}},
      {"6 mm tool with 5 mm spacing", mill, [](ProcessPreset& p) { p.part_spacing_mm = 5.0; },
       {{"part_spacing_mm", tool_spacing}}},
      {"mill without settings, kerf 0 and spacing 0", mill,
       [](ProcessPreset& p) {
         // Without settings the cut width falls back to the kerf, here 0, and a spacing of 0 is
         // not below it. Only the absent settings are reported.
         p.mill.reset();
         p.kerf_mm = 0.0;
         p.part_spacing_mm = 0.0;
       },
       {{"mill", "A mill preset needs its tool and depth settings."}}},
      {"mill without settings is measured against its kerf", mill,
       [](ProcessPreset& p) {
         // The fallback width is the 2 mm kerf, so a 1 mm spacing is too small.
         p.mill.reset();
         p.kerf_mm = 2.0;
         p.part_spacing_mm = 1.0;
       },
       {{"mill", "A mill preset needs its tool and depth settings."},
        {"part_spacing_mm", tool_spacing}}},
      {"mill kerf NaN", mill, [](ProcessPreset& p) { p.kerf_mm = nan; },
       {{"kerf_mm", "Kerf must be a number."}}},
      {"mill kerf infinite without settings", mill,
       [](ProcessPreset& p) {
         // With the settings gone the infinite kerf becomes the cut width, and the 6 mm spacing
         // falls short of it. In the NaN case above the settings are still there, so the spacing
         // is measured against the 6 mm tool and only the kerf is reported.
         p.kerf_mm = inf;
         p.mill.reset();
       },
       {{"kerf_mm", "Kerf must be a number."},
        {"mill", "A mill preset needs its tool and depth settings."},
        {"part_spacing_mm", tool_spacing}}},
      {"mill kerf any finite value", mill, [](ProcessPreset& p) { p.kerf_mm = 2.5; }, {}},

      // Feeds, heights and leads.
      {"feeds and heights", plasma,
       [](ProcessPreset& p) {
         // The delay is the one field here that is checked for "not negative"; the others must be
         // above 0. NaN and minus infinity get the same text as a plain 0.
         p.feed_mm_min = 0.0;
         p.pierce_delay_s = -0.1;
         p.pierce_height_mm = 0.0;
         p.cut_height_mm = nan;
         p.plunge_mm_min = -inf;
         p.thc_volts = 0.0;
       },
       {{"feed_mm_min", "Feed rate must be greater than 0."},
        {"pierce_delay_s", "Pierce delay can't be negative."},
        {"pierce_height_mm", "Pierce height must be greater than 0."},
        {"cut_height_mm", "Cut height must be greater than 0."},
        {"plunge_mm_min", "Plunge rate must be greater than 0."},
        {"thc_volts", "THC voltage must be greater than 0."}}},
      {"arc lead-in of radius 0 and line lead-out of radius 0", plasma,
       [](ProcessPreset& p) {
         // Both leads have radius 0, but only the arc is faulted for it. A line may have radius 0
         // and is refused only a negative or unusable one, as the next case shows.
         p.lead_in = Lead{LeadKind::Arc, 0.0, 0.0};
         p.lead_out = Lead{LeadKind::Line, 1.0, 0.0};
       },
       {{"lead_in.length_mm", "Lead-in length must be greater than 0."},
        {"lead_in.radius_mm", "Lead-in radius must be greater than 0."}}},
      {"line lead-out of negative radius", plasma,
       [](ProcessPreset& p) { p.lead_out = Lead{LeadKind::Line, 1.0, -1.0}; },
       {{"lead_out.radius_mm", "Lead-out radius can't be negative."}}},

      // Small holes.
      {"small-hole feed 0", plasma, [](ProcessPreset& p) { p.small_holes->feed_percent = 0.0; },
       {{"small_holes.feed_percent", "Small hole feed must be more than 0% and at most 100%."}}},
      {"small-hole feed 100", plasma, [](ProcessPreset& p) { p.small_holes->feed_percent = 100.0; }, {}},
      {"small-hole size and leads", plasma,
       [](ProcessPreset& p) {
         // The leads of small holes follow the same rules as the main ones under longer paths. The
         // NaN radius on a line gets the "can't be negative" text, and the arc with radius 0 gets
         // the "greater than 0" text.
         p.small_holes->max_size_mm = 0.0;
         p.small_holes->lead_in = Lead{LeadKind::Line, -1.0, nan};
         p.small_holes->lead_out = Lead{LeadKind::Arc, 1.0, 0.0};
       },
       {{"small_holes.max_size_mm", "Small hole size must be greater than 0."},
        {"small_holes.lead_in.length_mm", "Small hole lead-in length must be greater than 0."},
        {"small_holes.lead_in.radius_mm", "Small hole lead-in radius can't be negative."},
        {"small_holes.lead_out.radius_mm", "Small hole lead-out radius must be greater than 0."}}},

      // Bevel rows.
      {"bevel rows 45, 45.005 and 30", plasma,
       [](ProcessPreset& p) {
         // Angles 0.005 apart count as the same, and the later row of the pair carries the
         // problem. The row of 30 after the two of 45 gives none, so the rows needn't be sorted.
         p.bevel = {BevelRow{45.0, 46.0, 1.8, 1500.0, 0.0}, BevelRow{45.005, 46.0, 1.8, 1500.0, 0.0},
                    BevelRow{30.0, 31.0, 1.6, 1800.0, 0.0}};
       },
       {{"bevel[1].angle_deg", own_angle}}},
      {"bevel rows 45 and 45.02", plasma,
       [](ProcessPreset& p) {
         // 0.02 degrees apart is enough to be two angles. With the case above, this puts the
         // tolerance between 0.005 and 0.02.
         p.bevel = {BevelRow{45.0, 46.0, 1.8, 1500.0, 0.0}, BevelRow{45.02, 46.0, 1.8, 1500.0, 0.0}};
       },
       {}},
      {"three equal angles: each later row once", plasma,
       [](ProcessPreset& p) {
         // The third row matches both rows before it but is reported once, so the count of
         // problems follows the repeated rows and not the matching pairs.
         p.bevel = {BevelRow{20.0, 21.0, 1.8, 1500.0, 0.0}, BevelRow{20.0, 21.0, 1.8, 1500.0, 0.0},
                    BevelRow{20.0, 21.0, 1.8, 1500.0, 0.0}};
       },
       {{"bevel[1].angle_deg", own_angle}, {"bevel[2].angle_deg", own_angle}}},
      {"bevel angle 0 twice", plasma,
       [](ProcessPreset& p) {
         // An angle outside its range still takes part in the comparison of angles, so the second
         // row gets two problems on one path, the range first.
         p.bevel = {BevelRow{0.0, 1.0, 1.8, 1500.0, 0.0}, BevelRow{0.0, 1.0, 1.8, 1500.0, 0.0}};
       },
       {{"bevel[0].angle_deg", bevel_range},
        {"bevel[1].angle_deg", bevel_range},
        {"bevel[1].angle_deg", own_angle}}},
      {"bevel offset -1.5", plasma, [](ProcessPreset& p) { p.bevel[0].offset_mm = -1.5; }, {}},
      {"bevel offset infinite", plasma, [](ProcessPreset& p) { p.bevel[0].offset_mm = inf; },
       {{"bevel[0].offset_mm", "A bevel row's offset must be a number."}}},
      {"bevel tilt above 60, kerf and feed 0", plasma,
       [](ProcessPreset& p) { p.bevel[1] = BevelRow{60.0, 60.5, 0.0, nan, 0.0}; },
       {{"bevel[1].tilt_deg", bevel_range},
        {"bevel[1].kerf_mm", "Bevel kerf must be greater than 0."},
        {"bevel[1].feed_mm_min", "Bevel feed must be greater than 0."}}},

      // Margins and spacing.
      {"negative overcut and margin", plasma,
       [](ProcessPreset& p) {
         p.overcut_mm = -0.5;
         p.edge_margin_mm = nan;
       },
       {{"overcut_mm", "Overcut can't be negative."},
        {"edge_margin_mm", "Edge margin can't be negative."}}},
      {"spacing below the kerf", plasma, [](ProcessPreset& p) { p.part_spacing_mm = 1.49; },
       {{"part_spacing_mm", kerf_spacing}}},
      {"spacing NaN", waterjet, [](ProcessPreset& p) { p.part_spacing_mm = nan; },
       {{"part_spacing_mm", kerf_spacing}}},
  };
  return table;
}

TEST(PresetValidate, CaseTable) {
  for (const Case& c : cases()) {
    // The change runs on a preset built for this row alone. The whole list is then compared, so an
    // extra, absent or misplaced problem fails, and EXPECT lets the remaining rows run after a
    // failure.
    ProcessPreset p = c.base();
    c.change(p);
    EXPECT_EQ(validate_process_preset(p).problems, c.expected) << c.what;
  }
}

// Runs the check through the entry point that adds to a list supplied by the caller. The prefix
// must come before nested and indexed paths alike.
TEST(PresetValidate, JobPrefixComesBeforeEveryPath) {
  ProcessPreset p = mill();
  p.mill->tabs->width_mm = 0.0;
  p.bevel = {BevelRow{45.0, 46.0, 1.8, 1500.0, 0.0}, BevelRow{45.0, 46.0, 1.8, 1500.0, 0.0}};
  // The prefix brings its own dot: "preset." and "mill.tabs.width_mm" join to
  // "preset.mill.tabs.width_mm".
  auto list = torvane::geometry::new_field_problem_list("preset.");
  check_process_preset(list, p);
  EXPECT_EQ(list.problems, (std::vector<FieldProblem>{
                               {"preset.mill.tabs.width_mm", "Tab width must be greater than 0."},
                               {"preset.bevel[1].angle_deg", own_angle}}));
}

// Expected problems, one "path<TAB>message" a line.
std::vector<FieldProblem> read_expected(const std::string& file) {
  // Binary mode leaves line ends as they are on every platform, so the file must use plain
  // newlines or a carriage return would end up in each message. If the file can't be opened, the
  // failure is recorded and the list stays empty.
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::vector<FieldProblem> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Only the first tab separates, so a later one stays in the message. On a line with no tab,
    // npos + 1 wraps to 0 and both parts become the whole line; the failure recorded below points
    // to it.
    auto tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

// A mill preset with faults in every section of the check.
ProcessPreset mill_with_many_faults() {
  // Starts from the valid mill preset, so every problem comes from the assignments that follow.
  // The expected list is kept in a data file and must change together with these values.
  ProcessPreset p = mill();
  p.id = "Bad ID";
  p.name = "";
  p.material = "Steel; mild";
  p.note = "first\nsecond";
  // The thickness stays valid on purpose of the depth checks: with an unusable one, the pass count
  // and the comparisons with the stock would be skipped.
  p.thickness_mm = 10.0;
  p.kerf_mm = nan;
  // These laser and waterjet values would pass in a preset of their own process. Being present in
  // a mill preset is their only fault.
  p.laser = LaserSettings{50.0, 1};
  p.waterjet = WaterjetSettings{3};
  MillSettings& m = *p.mill;
  m.spindle_rpm = 0.0;
  m.plunge_mm_min = -1.0;
  m.step_down_mm = 0.01;  // (10 + 0.3) / 0.01 passes
  m.ramp_angle_deg = 50.0;
  m.stepover_pct = 60.0;
  m.tabs = Tabs{0.0, 10.0, 0.0, false};
  m.engrave_depth_mm = 0.0;
  // With the final lap, 0.5 + 0.3 mm is far more than the 0.01 mm depth per pass set above.
  m.onion_skin = OnionSkin{0.5, true};
  p.feed_mm_min = 0.0;
  p.pierce_delay_s = -1.0;
  p.pierce_height_mm = 0.0;
  p.cut_height_mm = nan;
  p.plunge_mm_min = -5.0;
  p.thc_volts = 0.0;
  p.lead_in = Lead{LeadKind::Arc, 0.0, 0.0};
  p.lead_out = Lead{LeadKind::Line, 1.0, -1.0};
  p.small_holes = SmallHoles{0.0, 150.0, Lead{LeadKind::Line, 0.0, 0.0}, Lead{LeadKind::Arc, 1.0, 0.0}};
  // The first row is wrong in all five values. The second has only a bad angle, but that angle is
  // both above 60 and within the tolerance of the first, since 70.005 - 70 is 0.005.
  p.bevel = {BevelRow{70.0, 0.0, 0.0, 0.0, inf}, BevelRow{70.005, 45.0, 1.0, 1000.0, 0.0}};
  p.overcut_mm = -1.0;
  p.edge_margin_mm = -1.0;
  // Below the 6 mm tool, which is unchanged from the base. The NaN kerf plays no part in this
  // comparison, because the mill settings are present.
  p.part_spacing_mm = 5.0;
  return p;
}

TEST(PresetValidate, ManyFaultsInTheirOrder) {
  EXPECT_EQ(validate_process_preset(mill_with_many_faults()).problems,
            read_expected("preset_many_faults.tsv"));
}

}  // namespace
