// The cut settings the planner gets from a machine and a preset.
#include <gtest/gtest.h>

#include "cam/plan/plan_records.hpp"

namespace torvane::cam {
namespace {

// Checks how a process preset and a machine profile merge into one CutSettings. Two builders give
// a preset and a machine with nearly every optional value filled in, so a value empty in the
// result was dropped by the merge and not absent from the input. The first test reads back a plain
// plasma merge; the second varies the process, the mill settings and the marker code, and compares
// each result with its row of expected values.
core::MachineProfile plasma_table() {
  core::MachineProfile m;
  m.rapid_mm_min = 12000;
  m.ihs_overhead_s = 1.5;
  m.cut_direction = core::CutDirection::Conventional;
  m.corner_slowdown = core::CornerSlowdown{40, 0.5, 3};
  m.post.marker_on = "M07";
  m.post.mark_feed_mm_min = 900;
  return m;
}

// Lead-outs, overcut and block chaining are set for a mill too, so that a test can see them
// cleared. The mill settings stay empty until ProcessRules fills them in.
core::ProcessPreset preset_of(core::Process process) {
  core::ProcessPreset p;
  p.process = process;
  p.kerf_mm = 1.6;
  p.feed_mm_min = 2500;
  p.pierce_delay_s = 0.7;
  p.lead_in = core::Lead{core::LeadKind::Arc, 0, 3};
  p.lead_out = core::Lead{core::LeadKind::Line, 2, 0};
  p.small_holes = core::SmallHoles{20, 60, core::Lead{core::LeadKind::Line, 1, 0},
                                   core::Lead{core::LeadKind::Line, 1, 0}};
  p.overcut_mm = 1.2;
  p.chain_blocks = true;
  return p;
}

TEST(CutSettings, PlasmaTakesEverythingFromPresetAndMachine) {
  const CutSettings s = cut_settings_from_machine_and_preset(preset_of(core::Process::Plasma), plasma_table());
  EXPECT_EQ(s.mark_feed_mm_min, 900.0);
  EXPECT_EQ(s.corner_slowdown, (core::CornerSlowdown{40, 0.5, 3}));
  EXPECT_EQ(s.lead_in, (core::Lead{core::LeadKind::Arc, 0, 3}));
  EXPECT_TRUE(s.lead_out);
  ASSERT_TRUE(s.small_holes);
  EXPECT_TRUE(s.small_holes->lead_out);
  EXPECT_EQ(s.cut_width_mm, 1.6);
  EXPECT_EQ(s.feed_mm_min, 2500.0);
  EXPECT_EQ(s.overcut_mm, 1.2);
  // The preset's pierce delay and the machine's IHS overhead add up to 2.2 s.
  EXPECT_EQ(pierce_seconds(s), 0.7 + 1.5);
  EXPECT_EQ(s.rapid_mm_min, 12000.0);
  EXPECT_EQ(s.cut_direction, core::CutDirection::Conventional);
  EXPECT_TRUE(s.chain_blocks);
  EXPECT_EQ(s.process, core::Process::Plasma);
}

TEST(CutSettings, ProcessRules) {
  const struct {
    const char* name;
    core::Process process;
    bool mill_settings;
    bool engrave;
    const char* marker_on;
    double cut_width, pierce_s;
    // Empty when nothing can mark. The engraving mill expects 2500, the preset's cutting feed, and
    // not the machine's 900.
    std::optional<double> mark_feed;
    // True where corner slowdown, lead-outs, overcut, pierce delay and block chaining must all be
    // gone.
    bool mill_rules;
  } cases[] = {
      {"mill without mill settings", core::Process::Mill, false, false, "M07", 1.6, 0, {}, true},
      {"mill with an engrave depth", core::Process::Mill, true, true, "", 6.35, 0, 2500.0, true},
      {"mill without engraving", core::Process::Mill, true, false, "M07", 6.35, 0, {}, true},
      {"laser: no IHS overhead", core::Process::Laser, false, false, "M07", 1.6, 0.7, 900.0, false},
      {"waterjet: IHS overhead", core::Process::Waterjet, false, false, "M07", 1.6, 2.2, 900.0, false},
      {"plasma, blank marker-on", core::Process::Plasma, false, false, " \t ", 1.6, 2.2, {}, false},
  };
  for (const auto& c : cases) {
    core::ProcessPreset p = preset_of(c.process);
    if (c.mill_settings) {
      p.mill = core::MillSettings{};
      // The tool diameter takes the place of the 1.6 kerf as cut width; a mill without these
      // settings keeps the kerf.
      p.mill->tool_diameter_mm = 6.35;
      if (c.engrave) p.mill->engrave_depth_mm = 0.5;
    }
    core::MachineProfile m = plasma_table();
    m.post.marker_on = c.marker_on;
    const CutSettings s = cut_settings_from_machine_and_preset(p, m);
    EXPECT_EQ(s.cut_width_mm, c.cut_width) << c.name;
    EXPECT_DOUBLE_EQ(pierce_seconds(s), c.pierce_s) << c.name;
    EXPECT_EQ(s.mark_feed_mm_min, c.mark_feed) << c.name;
    EXPECT_EQ(s.corner_slowdown.has_value(), !c.mill_rules) << c.name;
    EXPECT_EQ(s.lead_out.has_value(), !c.mill_rules) << c.name;
    ASSERT_TRUE(s.small_holes) << c.name;
    EXPECT_EQ(s.small_holes->lead_out.has_value(), !c.mill_rules) << c.name;
    // Lead-ins survive on every process; a mill loses only its lead-outs.
    EXPECT_EQ(s.small_holes->lead_in, p.small_holes->lead_in) << c.name;
    EXPECT_EQ(s.overcut_mm, c.mill_rules ? 0.0 : 1.2) << c.name;
    EXPECT_EQ(s.pierce_delay_s, c.mill_rules ? 0.0 : 0.7) << c.name;
    EXPECT_EQ(s.chain_blocks, !c.mill_rules) << c.name;
    EXPECT_EQ(s.lead_in, p.lead_in) << c.name;
  }
}

}  // namespace
}  // namespace torvane::cam
