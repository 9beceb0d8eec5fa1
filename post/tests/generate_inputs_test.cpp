/*
 * Checks how a preset, a machine and a sheet become the plain records that planning and posting
 * read. preset_for_measured_stock runs first where stock was measured, because the milling limits,
 * milling parameters and post job values all take their thickness from the preset it returns. The
 * remaining tests cover which values exist for which process, when a sheet gets a number, and how
 * sheet_plan_input_for carries copies, start points and bevel data into a plan request.
 */
#include "post/generate_inputs.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "cam/plan/plan_records.hpp"

namespace torvane::post {
namespace {

core::ProcessPreset mill_preset() {
  core::ProcessPreset p;
  p.name = "Plywood 6 mm";
  p.process = core::Process::Mill;
  p.thickness_mm = 6.0;
  p.feed_mm_min = 3000.0;
  p.plunge_mm_min = 111.0;  // the preset's own; a milling preset uses its mill settings'
  core::MillSettings m;
  m.tool_diameter_mm = 6.35;
  m.spindle_rpm = 18000.0;
  m.plunge_mm_min = 300.0;
  m.step_down_mm = 2.0;
  m.breakthrough_mm = 0.4;
  m.ramp_angle_deg = 3.0;
  p.mill = m;
  return p;
}

core::ProcessPreset plasma_preset() {
  core::ProcessPreset p;
  p.name = "Mild steel 6 mm";
  p.process = core::Process::Plasma;
  p.thickness_mm = 6.0;
  p.kerf_mm = 1.5;
  p.plunge_mm_min = 500.0;
  p.amps = 45;
  return p;
}

core::MachineProfile machine(double safe_height_mm) {
  core::MachineProfile m;
  m.post.safe_height_mm = safe_height_mm;
  return m;
}

TEST(GenerateInputs, MeasuredStock) {
  struct Case {
    double measured;
    std::optional<double> thickness;  // none: StockThickness
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A quarter of 6 mm is 1.5 mm, so 4.5 and 7.5 are the outermost values accepted and 7.6 is
  // refused. Zero, negative, NaN and infinite values get the same error as a plain mismatch.
  for (const Case& c : {Case{7.5, 7.5}, Case{4.5, 4.5}, Case{6.2, 6.2}, Case{7.6, std::nullopt},
                        Case{0.0, std::nullopt}, Case{-1.0, std::nullopt},
                        Case{std::numeric_limits<double>::quiet_NaN(), std::nullopt}, Case{inf, std::nullopt}}) {
    auto r = preset_for_measured_stock(mill_preset(), c.measured);
    if (c.thickness) {
      ASSERT_TRUE(r) << c.measured;
      EXPECT_EQ(r->thickness_mm, *c.thickness);
      // Later steps see the measured value.
      EXPECT_EQ(mill_depth_setup(*r, machine(5.0))->thickness_mm, *c.thickness);
      EXPECT_EQ(mill_params_from_preset(*r, machine(5.0))->thickness_mm, *c.thickness);
      EXPECT_EQ(post_job_info_from_preset(*r, SheetJob{}).thickness_mm, *c.thickness);
    } else {
      ASSERT_FALSE(r) << c.measured;
      EXPECT_EQ(core::fmt_generate_error(r.error()),
                "The stock's measured thickness is more than a quarter off the preset's. Measure it again, or pick "
                "a preset made for this stock.");
    }
  }
  // A plasma preset isn't held to the measurement: 30 mm against its 6 mm succeeds and returns the
  // preset unchanged, and NaN is no error either.
  auto plasma = preset_for_measured_stock(plasma_preset(), 30.0);
  ASSERT_TRUE(plasma);
  EXPECT_EQ(*plasma, plasma_preset());
  EXPECT_TRUE(preset_for_measured_stock(plasma_preset(), std::numeric_limits<double>::quiet_NaN()));
}

TEST(GenerateInputs, MillingRecordsExistExactlyForAMillingPreset) {
  const core::ProcessPreset mill = mill_preset();
  // The limits are the stock thickness, the breakthrough and the machine's safe height, in that
  // order.
  EXPECT_EQ(mill_depth_setup(mill, machine(5.0)), (MillLimits{6.0, 0.4, 5.0}));
  const auto params = mill_params_from_preset(mill, machine(5.0));
  ASSERT_TRUE(params);
  EXPECT_EQ(params->approach_height_mm, 1.0);
  EXPECT_EQ(params->safe_height_mm, 5.0);
  EXPECT_EQ(params->plunge_mm_min, 300.0);
  EXPECT_EQ(params->ramp_angle_deg, 3.0);
  // The approach height is 1 mm with a safe height of 5 mm but 0.5 mm with one of 0.5 mm, so it
  // doesn't end up above the safe height.
  EXPECT_EQ(mill_params_from_preset(mill, machine(0.5))->approach_height_mm, 0.5);

  const core::PostJobInfo info = post_job_info_from_preset(mill, SheetJob{});
  EXPECT_EQ(info.spindle_rpm, 18000.0);
  EXPECT_EQ(info.tool_diameter_mm, 6.35);
  EXPECT_EQ(info.plunge_mm_min, 300.0);
  // For milling the cut is as wide as the tool, so the diameter stands where other processes have
  // their kerf.
  EXPECT_EQ(info.cut_width_mm, 6.35);

  // The process is still Mill; just its settings are gone. No defaults are made up for them: both
  // milling records are empty, and the post values fall back to the preset's own plunge of 111 and
  // kerf of 3.
  core::ProcessPreset bare = mill;
  bare.mill.reset();
  bare.kerf_mm = 3.0;
  EXPECT_FALSE(mill_depth_setup(bare, machine(5.0)));
  EXPECT_FALSE(mill_params_from_preset(bare, machine(5.0)));
  const core::PostJobInfo bare_info = post_job_info_from_preset(bare, SheetJob{});
  EXPECT_FALSE(bare_info.spindle_rpm);
  EXPECT_FALSE(bare_info.tool_diameter_mm);
  EXPECT_EQ(bare_info.plunge_mm_min, 111.0);
  EXPECT_EQ(bare_info.cut_width_mm, 3.0);
  EXPECT_FALSE(mill_depth_setup(plasma_preset(), machine(5.0)));
}

TEST(GenerateInputs, JobValuesOfOneSheet) {
  geometry::Sheet sheet{1219.2, 2438.4, std::nullopt, {}};
  const SheetJob one{"Bracket", "1.0.22", sheet, 0, 1};
  const core::PostJobInfo info = post_job_info_from_preset(plasma_preset(), one);
  EXPECT_EQ(info.job_name, "Bracket");
  EXPECT_EQ(info.preset_name, "Mild steel 6 mm");
  EXPECT_EQ(info.version, "1.0.22");
  EXPECT_EQ(info.sheet_w_mm, 1219.2);
  EXPECT_EQ(info.sheet_l_mm, 2438.4);
  EXPECT_EQ(info.amps, 45);
  EXPECT_EQ(info.cut_width_mm, 1.5);
  EXPECT_EQ(info.plunge_mm_min, 500.0);
  EXPECT_FALSE(info.sheet_number);
  SheetJob second = one;
  // The index counts from 0 and the sheet number from 1, so index 1 of 3 becomes 2 of 3. A lone
  // sheet, as above, gets no number.
  second.sheet_index = 1;
  second.sheet_count = 3;
  EXPECT_EQ(post_job_info_from_preset(plasma_preset(), second).sheet_number, (core::SheetNumber{2, 3}));

  // Quality only for a waterjet with waterjet settings, power only for a
  // laser with laser settings.
  struct Case {
    core::Process process;
    bool laser, waterjet;
    bool power, quality;
  };
  // Process and matching settings are both needed: plasma carrying both kinds of settings gives
  // neither value, and a laser without settings gives no power.
  for (const Case& c : {Case{core::Process::Waterjet, false, true, false, true},
                        Case{core::Process::Plasma, true, true, false, false},
                        Case{core::Process::Laser, true, false, true, false},
                        Case{core::Process::Laser, false, false, false, false}}) {
    core::ProcessPreset p = plasma_preset();
    p.process = c.process;
    if (c.laser) p.laser = core::LaserSettings{80.0, 1};
    if (c.waterjet) p.waterjet = core::WaterjetSettings{3};
    const core::PostJobInfo j = post_job_info_from_preset(p, one);
    EXPECT_EQ(j.power_percent.has_value(), c.power) << static_cast<int>(c.process);
    EXPECT_EQ(j.quality.has_value(), c.quality) << static_cast<int>(c.process);
  }
}

TEST(GenerateInputs, PlanRequestOfOneSheet) {
  core::MachineProfile m = machine(5.0);
  m.post.bevel = core::BevelHead{};
  m.post.bevel->max_tilt_deg = 45.0;
  m.post.bevel->tilt_speed_deg_s = 30.0;
  core::ProcessPreset preset = plasma_preset();
  preset.bevel = {core::BevelRow{30.0, 31.0, 1.6, 1800.0, 0.1}};
  const geometry::Sheet sheet{1000.0, 500.0, std::nullopt, {}};
  geometry::Instance copy;
  copy.id = base::fresh_uuid_v4();
  // The flag is set on the copy while the placement below is built with false, so finding it true
  // in the plan input shows that it was taken from the copy.
  copy.mirrored = true;
  copy.placed = geometry::Placement{10.0, 20.0, 90.0, false, 0};
  // An empty part is enough, because the checks look at the copy's id and placement and not at
  // outlines.
  const std::vector<PlacedCopy> copies = {{copy, std::make_shared<const geometry::Part>()}};
  const std::vector<core::StartPoint> starts(2);
  const cam::CutSettings settings = cam::cut_settings_from_machine_and_preset(preset, m);

  // The fourth argument turns bevel cutting on. With false, the rows and the head stay out of the
  // request although the preset and the machine have them.
  const cam::SheetPlanInput level = sheet_plan_input_for(settings, copies, starts, false, preset, m, sheet);
  ASSERT_EQ(level.copies.size(), 1u);
  EXPECT_TRUE(level.copies[0].placement.mirrored);
  EXPECT_EQ(level.copies[0].placement.rotation_deg, 90.0);
  EXPECT_EQ(level.copies[0].instance_id, copy.id);
  EXPECT_EQ(level.start_points.size(), 2u);
  EXPECT_TRUE(level.bevel_rows.empty());
  EXPECT_FALSE(level.bevel_head);
  EXPECT_EQ(level.sheet, (kernel::Rect{{0, 0}, {1000, 500}}));

  const cam::SheetPlanInput tilted = sheet_plan_input_for(settings, copies, starts, true, preset, m, sheet);
  EXPECT_EQ(tilted.bevel_rows, preset.bevel);
  EXPECT_EQ(tilted.thickness_mm, 6.0);
  ASSERT_TRUE(tilted.bevel_head);
  EXPECT_EQ(tilted.bevel_head->max_tilt_deg, 45.0);
}

}  // namespace
}  // namespace torvane::post
