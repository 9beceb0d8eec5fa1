// The cut width that every user of a preset takes: the tool of a mill
// preset, the kerf of everything else.
#include <gtest/gtest.h>

#include "core/preset/preset.hpp"

namespace {
using namespace torvane::core;

TEST(PresetCutWidth, MillToolOrKerf) {
  ProcessPreset mill;
  mill.process = Process::Mill;
  mill.kerf_mm = 0.0;
  mill.mill = MillSettings{};
  mill.mill->tool_diameter_mm = 6.0;
  EXPECT_EQ(preset_cut_width_mm(mill), 6.0);

  // Without its settings a mill preset falls back to the kerf.
  mill.mill.reset();
  mill.kerf_mm = 1.5;
  EXPECT_EQ(preset_cut_width_mm(mill), 1.5);

  // Mill settings on another process do not change the cut width.
  ProcessPreset plasma;
  plasma.process = Process::Plasma;
  plasma.kerf_mm = 1.2;
  plasma.mill = MillSettings{};
  plasma.mill->tool_diameter_mm = 6.0;
  EXPECT_EQ(preset_cut_width_mm(plasma), 1.2);
}

TEST(PresetRecord, DefaultsOfLeftOutKeys) {
  // The values a stored record takes when it leaves these keys out.
  EXPECT_EQ(ProcessPreset{}.schema, 3u);
  EXPECT_TRUE(ProcessPreset{}.chain_blocks);
  EXPECT_EQ(MillSettings{}.breakthrough_mm, 0.3);
  EXPECT_EQ(LaserSettings{}.passes, 1u);
  EXPECT_TRUE(OnionSkin{}.final_pass);
  EXPECT_FALSE(Tabs{}.on_holes);
}

}  // namespace
