// Jobs, presets and machines the generate driver's tests share: LinuxCNC-style
// corpus machines read from the checker's test data, valid presets of each
// process and square parts placed by their lower-left corner.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/machine/machine_json.hpp"
#include "geometry/place.hpp"
#include "post/generate.hpp"

namespace torvane::post::testing {

// A file that can't be opened isn't reported separately; it leaves the text empty for the loader.
// ASSERT can't be used in a function that returns a value, so after a failed load the test is
// marked failed but runs on with a default profile.
inline core::MachineProfile corpus_machine(const std::string& file) {
  std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/post/tests/data/gcode_corpus/" + file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  auto machine = core::load_machine_profile_text(s.str());
  EXPECT_TRUE(machine.has_value()) << file;
  return machine ? std::move(*machine) : core::MachineProfile{};
}

// The corpus plasma table with a larger bed: 3000 x 1500.
inline core::MachineProfile corpus_plasma_machine() {
  core::MachineProfile m = corpus_machine("torch-program.json");
  m.bed_mm = {3000.0, 1500.0};
  return m;
}

// Keeps the plasma machine's larger bed and post settings and changes just the id and process, so
// edits to that machine reach the laser tests too.
inline core::MachineProfile corpus_laser_machine() {
  core::MachineProfile m = corpus_plasma_machine();
  m.id = "corpus-laser";
  m.process = core::Process::Laser;
  return m;
}

inline core::MachineProfile corpus_mill_machine() {
  core::MachineProfile m = corpus_machine("mill-table.json");
  m.bed_mm = {1500.0, 1500.0};
  return m;
}

inline core::ProcessPreset valid_plasma_preset() {
  core::ProcessPreset p;
  p.id = "mild-steel-6";
  p.name = "Mild steel 6 mm";
  p.process = core::Process::Plasma;
  p.material = "Mild steel";
  p.thickness_mm = 6.0;
  p.amps = 45;
  p.kerf_mm = 1.5;
  p.feed_mm_min = 2000.0;
  p.pierce_delay_s = 0.5;
  p.pierce_height_mm = 3.8;
  p.cut_height_mm = 1.5;
  p.plunge_mm_min = 500.0;
  p.lead_in = core::Lead{core::LeadKind::Line, 4.0, 0.0};
  p.part_spacing_mm = 5.0;
  p.edge_margin_mm = 5.0;
  return p;
}

// Values not set below, such as the 6 mm thickness, the feed, the heights and the lead-in, stay
// those of the plasma preset.
inline core::ProcessPreset valid_laser_preset(std::uint32_t passes) {
  core::ProcessPreset p = valid_plasma_preset();
  p.id = "acrylic-3";
  p.name = "Acrylic 3 mm";
  p.process = core::Process::Laser;
  p.amps = 0;
  p.kerf_mm = 0.2;
  p.laser = core::LaserSettings{80.0, passes};
  return p;
}

// Plunge speed and tool width sit in the mill settings, which a milling preset uses in place of
// its own plunge and kerf, so those two aren't set. Cutting through means 18 + 0.3 = 18.3 mm, just
// over three steps of 6 mm.
inline core::ProcessPreset valid_mill_preset() {
  core::ProcessPreset p;
  p.id = "plywood-18";
  p.name = "Plywood 18 mm";
  p.process = core::Process::Mill;
  p.material = "Plywood";
  p.thickness_mm = 18.0;
  p.feed_mm_min = 3000.0;
  p.lead_in = core::Lead{core::LeadKind::Line, 3.0, 0.0};
  p.part_spacing_mm = 10.0;
  p.edge_margin_mm = 10.0;
  core::MillSettings m;
  m.tool_diameter_mm = 6.35;
  m.spindle_rpm = 18000.0;
  m.plunge_mm_min = 600.0;
  m.step_down_mm = 6.0;
  m.breakthrough_mm = 0.3;
  p.chain_blocks = false;
  p.mill = m;
  return p;
}

// A part id or copy id whose last byte is n.
inline base::Uuid fixture_id(std::uint8_t kind, std::uint8_t n) {
  // Bytes 6 and 8 carry the version 4 and variant bits of a UUID. The kind, 1 for parts and 2 for
  // copies, keeps a part and a copy with the same n apart.
  base::Uuid id;
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  id.bytes[0] = kind;
  id.bytes[15] = n;
  return id;
}

// A square part with its lower-left corner at the origin, optionally with a
// clockwise square hole in its middle.
inline geometry::Part square_with_hole(std::uint8_t n, double side, double hole = 0.0) {
  const std::vector<kernel::PlineVertex> outer{{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
  std::vector<geometry::Contour> holes;
  if (hole > 0.0) {
    // Centres the hole: side 100 and hole 40 give a = 30 and b = 70. The hole has to be smaller
    // than the side, or its corners reach the outer square.
    const double a = (side - hole) / 2;
    const double b = a + hole;
    const std::vector<kernel::PlineVertex> h{{a, a, 0}, {a, b, 0}, {b, b, 0}, {b, a, 0}};
    holes.push_back({1, kernel::pline_from_vertices(h, true), geometry::ContourRole::Hole});
  }
  return geometry::new_part_with_issues(
      fixture_id(1, n), "Square " + std::to_string(n), geometry::PartSource{"square.dxf", "", std::nullopt},
      geometry::Contour{0, kernel::pline_from_vertices(outer, true), geometry::ContourRole::Outer},
      std::move(holes), {});
}

// A copy of the part with its lower-left corner at `corner` on `sheet`;
// unplaced without a corner.
inline geometry::Instance copy_at(const geometry::Part& part, std::uint8_t n, std::optional<kernel::P> corner,
                                  std::uint32_t sheet = 0) {
  geometry::Instance c;
  c.id = fixture_id(2, n);
  c.part_id = part.id;
  if (corner) {
    // A placement holds where the centre of the part's box goes, so the corner is converted: a 100
    // mm square with its corner at (10, 10) is placed at (60, 60). Without a corner, the sheet
    // argument has no effect.
    c.placed = geometry::placement_at_corner(part, 0.0, *corner);
    c.placed->sheet = sheet;
  }
  return c;
}

inline GenerateJob generate_job_of(core::ProcessPreset preset, core::MachineProfile machine,
                          std::vector<geometry::Part> parts, std::vector<geometry::Instance> copies) {
  GenerateJob job;
  job.name = "bracket job";
  job.parts = std::move(parts);
  job.instances = std::move(copies);
  job.preset = std::move(preset);
  job.machine = std::move(machine);
  // 1200 x 600 fits the beds set above, 1500 x 1500 for the mill and 3000 x 1500 for plasma and
  // laser.
  job.sheet.w_mm = 1200.0;
  job.sheet.l_mm = 600.0;
  job.version = "test";
  return job;
}

// Keeps the issues' order, so comparing the whole list also checks which one comes first.
inline std::vector<std::string> issue_messages(const std::vector<geometry::Issue>& issues) {
  std::vector<std::string> out;
  for (const geometry::Issue& i : issues) out.push_back(i.message);
  return out;
}

}  // namespace torvane::post::testing
