// A realistic job for the job-document tests: arcs, holes, marks, an open
// line, a pocket with an island, every bevel shape, mirrored placements,
// start points, a stock id and the options set. Valid as it stands; its
// stored boxes and areas are deliberately not the computed ones.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/uuid.hpp"
#include "core/files/job_file.hpp"
#include "core/preset/preset_json.hpp"

namespace torvane::core::test {

// The upper 64 bits are fixed and n is added to the lower ones, so equal numbers give equal ids,
// and a test can name an id of this job by its number.
inline base::Uuid uuid(unsigned n) {
  return base::uuid_from_value((static_cast<unsigned __int128>(0x3f2b8c1e6d4a4f0bULL) << 64) |
                               (0x9a7e000000000000ULL + n));
}

inline kernel::Pline pline(std::vector<kernel::PlineVertex> vertices, bool closed) {
  kernel::Pline pl;
  pl.vertices = std::move(vertices);
  pl.closed = closed;
  return pl;
}

// A failed read hands empty text to the loader, and a failed load gives a default preset, so
// nothing is reported here; a missing test file shows up later as a job with an unexpected preset.
inline ProcessPreset fixture_preset() {
  auto text = base::read_file(std::filesystem::path(TORVANE_TEST_DATA) / "presets" / "plasma-6mm.json");
  auto preset = load_preset_text(text ? *text : std::string());
  return preset ? *preset : ProcessPreset{};
}

// Ids are grouped by number: parts from 10, instances from 20, the stock at 30. Parts are filled
// in first because the instances and start points take their ids from them.
inline JobFile realistic_job() {
  using namespace geometry;
  JobFile job;
  job.app_version = "1.4.0";
  job.id = uuid(1);
  job.name = "Brackets – line 3";
  job.machine_id = "table-1";
  job.preset = fixture_preset();
  job.sheet = Sheet{1500.0, 3000.0, std::string("Sheet A"), {{10.0, 10.0, 60.0, 10.0, 60.0, 40.5}}};

  Part plate;
  plate.id = uuid(10);
  plate.name = "plate";
  plate.source = PartSource{"plate.dxf", std::string(64, 'a'), Units::mm};
  // The third number of a vertex bends the edge that leaves it and is the tangent of a quarter of
  // the arc's angle. 0.41421356 is tan(22.5°), a quarter circle of radius 20 from (100, 0) to
  // (120, 20).
  plate.outer = Contour{0,
                        pline({{0.0, 0.0, 0.0}, {100.0, 0.0, 0.41421356237309503}, {120.0, 20.0, 0.0},
                               {120.0, 50.0, -0.25}, {0.0, 50.0, 0.0}},
                              true),
                        ContourRole::Outer};
  // Two vertices with 1.0 are two half circles, here a full circle of diameter 10 around (35, 25).
  plate.holes = {Contour{1, pline({{30.0, 25.0, 1.0}, {40.0, 25.0, 1.0}}, true), ContourRole::Hole},
                 Contour{2, pline({{60.0, 10.0, 0.0}, {80.0, 10.0, 0.0}, {80.0, 30.0, 0.0}}, true),
                         ContourRole::Hole}};
  plate.bbox = kernel::Rect{{-1.0, -1.0}, {1.0, 1.0}};
  plate.area_mm2 = 12.5;
  plate.issues = {Issue{Severity::Warning, IssueCode::UnsupportedEntity, "A spline was left out.", uuid(99),
                        std::nullopt, kernel::P{12.5, 7.25}}};
  plate.marks = {Mark{pline({{5.0, 5.0, 0.0}, {15.0, 5.0, 0.0}}, false)}};
  plate.open_lines = {OpenLine{pline({{2.0, 45.0, 0.0}, {8.0, 45.0, 0.5}}, false), kernel::P{2.0, 45.0}}};
  plate.features = {Feature{FeatureKind::Pocket, "POCKET-3", 3.0,
                            pline({{85.0, 35.0, 0.0}, {110.0, 35.0, 0.0}, {110.0, 45.0, 0.0}, {85.0, 45.0, 0.0}}, true),
                            {Contour{7, pline({{95.0, 38.0, 1.0}, {98.0, 38.0, 1.0}}, true), ContourRole::Hole}}},
                    Feature{FeatureKind::Drill, "DRILL", std::nullopt,
                            pline({{10.0, 40.0, 1.0}, {14.0, 40.0, 1.0}}, true), {}}};
  // The leading numbers 0, 1 and 2 match the contour numbers given above, so renumbering a contour
  // means changing these too. The entry without an edge number names a contour alone.
  plate.bevels = {
      EdgeBevel{0, 0u, Bevel{Bevel::V{30.0}}},
      EdgeBevel{0, 1u, Bevel{Bevel::A{22.5}}},
      EdgeBevel{0, 2u, Bevel{Bevel::YTop{45.0, 1.5}}},
      EdgeBevel{0, 3u, Bevel{Bevel::YBottom{37.5, 2.0}}},
      EdgeBevel{1, std::nullopt, Bevel{Bevel::X{30.0, 15.0, 2.5, std::nullopt}}},
      EdgeBevel{2, 1u, Bevel{Bevel::K{20.0, 25.0, 1.25, 2.0, 1.75}}},
  };

  Part tab;
  tab.id = uuid(11);
  tab.name = "tab";
  tab.source = PartSource{"tab.svg", std::string(64, 'b'), std::nullopt};
  tab.outer = Contour{0, pline({{0.0, 0.0, 0.0}, {40.0, 0.0, 0.0}, {40.0, 20.0, 0.0}, {0.0, 20.0, 0.0}}, true),
                      ContourRole::Outer};
  tab.holes = {Contour{1, pline({{10.0, 5.0, 0.0}, {30.0, 5.0, 0.0}, {20.0, 15.0, 0.0}}, true), ContourRole::Hole}};
  tab.bbox = kernel::Rect{{0.0, 0.0}, {40.0, 20.0}};
  // For this part the stored values do agree with its shape: 40 x 20 = 800, less the triangular
  // hole of 20 x 10 / 2 = 100, leaves 700.
  tab.area_mm2 = 700.0;

  // The parts are copied, so a change to plate or tab below this line would not reach the job.
  job.parts = {plate, tab};
  // Both parts are used twice, and the last instance has no placement, which covers a copy that is
  // not on the sheet.
  job.instances = {
      Instance{uuid(20), plate.id, Placement{200.0, 150.0, 0.0, false, 0}, false, false},
      Instance{uuid(21), plate.id, Placement{400.5, 150.0, 90.0, true, 0}, true, true},
      Instance{uuid(22), tab.id, Placement{600.0, 80.25, 180.0, false, 0}, false, true},
      Instance{uuid(23), tab.id, std::nullopt, false, false},
  };
  // Both points lie on their contours: (0, 25) halfway along the plate's closing edge, and (20, 5)
  // halfway along the first edge of the tab's hole.
  job.starts = {StartPoint{plate.id, 0, kernel::P{0.0, 25.0}}, StartPoint{tab.id, 1, kernel::P{20.0, 5.0}}};
  job.stock = uuid(30);
  job.offcuts = true;
  job.rest = false;
  job.thickness_mm = 6.0;
  // One time has a fraction of a second and the other has none, so both written forms occur.
  job.created = base::Timestamp{1709296205, 250000000};
  job.modified = base::Timestamp{1709366400, 0};
  return job;
}

}  // namespace torvane::core::test
