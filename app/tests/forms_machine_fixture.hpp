// Machine profiles for the profile answers: a router with every member that
// the writer may leave out set (a bevel head, a table zero, a spindle limit,
// offcut sizes, a corner slowdown and milled layers), and a plasma table
// with only the defaults, so every omission shows.
#pragma once

#include "app/forms/machine_forms.hpp"

namespace torvane::app::forms::fixture {

inline core::PostConfig plain_post() {
  core::PostConfig post;
  post.units = core::WorkUnits::mm;
  post.decimals = 3;
  post.torch_on = "M3";
  post.torch_off = "M5";
  post.header = {"G21", "G90"};
  post.footer = {"M30"};
  post.file_extension = "nc";
  return post;
}

inline core::MachineProfile plasma_table() {
  core::MachineProfile m;
  m.schema = 2;
  m.id = "plasma-a";
  m.name = "Plasma A";
  m.controller = "LinuxCNC";
  m.bed_mm = {3000, 1500};
  m.display_units = core::WorkUnits::mm;
  m.rapid_mm_min = 20000;
  m.ihs_overhead_s = 1.5;
  m.stock_sizes = {core::StockSize{"Full sheet", 3000, 1500}};
  m.post = plain_post();
  return m;
}

inline core::MachineProfile router() {
  core::MachineProfile m = plasma_table();
  m.id = "router-b";
  m.name = "Router B";
  m.process = core::Process::Mill;
  m.hot_folder = "/srv/cnc/in";
  m.post.z_zero = core::ZZero::Table;
  m.post.s_max = 24000;
  core::BevelHead head;
  head.max_tilt_deg = 45;
  head.positive_tilt = core::TiltSide::Left;
  head.tilt_speed_deg_s = 30;
  head.start = {"M64 P1"};
  m.post.bevel = head;
  m.setup_notes = {"Check the spoil board."};
  m.offcut_sizes = {core::StockSize{"Half", 1500, 1500}};
  m.offcut_smallest = 0.95;
  m.corner_slowdown = core::CornerSlowdown{30, 0.5, 4};
  m.milled_layers = {core::MilledLayer{"POCKET", geometry::FeatureKind::Pocket, 3.5},
                     core::MilledLayer{"DRILL", geometry::FeatureKind::Drill, std::nullopt}};
  return m;
}

}  // namespace torvane::app::forms::fixture
