/*
 * Builds a small fixed job from numbers in the code and runs it through generate_sheet, so only
 * the machine, the preset and the version text vary. The hole goes into the part, the part into
 * the job, and one placed copy refers to it by id.
 */
#include "post/generate_sample.hpp"

#include <array>
#include <memory>

#include "geometry/place.hpp"
#include "kernel/pline.hpp"

namespace torvane::post {

namespace {

// The 3/4 in hole about (25.4, 25.4), made clockwise by the true reversal so
// that each bulge stays with the segment it belongs to.
kernel::Pline sample_hole() {
  // Two half circles: a bulge of 1 is the tangent of a quarter of 180 degrees. The ends lie 34.925
  // - 15.875 = 19.05 apart, which is the diameter. Positive bulges run counterclockwise, so the
  // area test below turns the hole round.
  const std::array<kernel::PlineVertex, 2> vs{{{15.875, 25.4, 1.0}, {34.925, 25.4, 1.0}}};
  kernel::Pline hole = kernel::pline_from_vertices(vs, true);
  if (kernel::pline_signed_area(hole) >= 0.0) kernel::pline_invert(hole);
  return hole;
}

geometry::Part sample_part() {
  const double side = 50.8;
  // Runs counterclockwise, against the direction of the hole.
  const std::array<kernel::PlineVertex, 4> square{{{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}}};
  geometry::Contour outer{0, kernel::pline_from_vertices(square, true), geometry::ContourRole::Outer};
  std::vector<geometry::Contour> holes{{1, sample_hole(), geometry::ContourRole::Hole}};
  return geometry::new_part_with_issues(base::Uuid{}, "sample", geometry::PartSource{"sample.dxf", "", std::nullopt},
                                        std::move(outer), std::move(holes), {});
}

}  // namespace

GenerateJob sample_job(const core::MachineProfile& machine, const core::ProcessPreset& preset,
                       std::string_view version) {
  GenerateJob job;
  job.name = "sample";
  job.parts.push_back(sample_part());
  // Refers into job.parts, so no part may be added while it is in use; growing the vector could
  // leave it dangling.
  const geometry::Part& part = job.parts.front();
  geometry::Instance copy;
  copy.id.bytes[15] = 1;
  copy.part_id = part.id;
  // The 50.8 square then ends at 101.6, which leaves 50.8 free on each side of the 152.4 sheet.
  copy.placed = geometry::placement_at_corner(part, 0.0, kernel::P{50.8, 50.8});
  job.instances.push_back(copy);
  job.preset = preset;
  job.machine = core::clone_machine_profile(machine);
  if (job.machine.id.empty()) job.machine.id = "sample";
  job.sheet.w_mm = 152.4;
  job.sheet.l_mm = 152.4;
  job.sheet_index = 0;
  job.sheet_count = 1;
  job.version = std::string(version);
  return job;
}

expected<GeneratedSheet, core::GenerateError> generate_sample_gcode(const core::MachineProfile& machine,
                                                                    const core::ProcessPreset& preset,
                                                                    std::string_view version) {
  return generate_sheet(sample_job(machine, preset, version), false, false);
}

}  // namespace torvane::post
