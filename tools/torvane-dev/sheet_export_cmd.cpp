// torvane-dev sheet-export DIR: writes the sample sheets (empty, metric and
// inch with parts, holes, marks and the three feature kinds, and one part in
// the lower-left corner) as NAME.dxf and NAME.svg into DIR, and prints JSON
// with what each holds: {"NAME": {"metric", "insunits", "layers": [[name,
// colour]], "entities": [{"layer", "closed", "vertices": [[x, y, bulge]]}]
// (in the file's units), "readback": [{"closed", "area", "length"}]
// (our DXF reader's contours, mm), "expected": [{"area", "length"}] (mm)}}.
//   sheet-export --drawings DIR: runs the program's export_drawings command
// (DXF into DIR/plate.dxf, SVG into DIR/plate.svg) on copies placed on sheets
// 0 and 2, one of a part that is not open and earlier cuts on the sheet, and
// prints the same JSON for each sheet file written (NAME without extension),
// with "cuts": the earlier cuts that sheet must show.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/job/output_commands.hpp"
#include "io/dxf_read.hpp"
#include "io/export_dxf.hpp"
#include "io/export_svg.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

// Builds sample sheets in code, has them exported as DXF and SVG, and prints what a correct file
// must hold next to what the DXF reader gets back. The plain form calls the exporters directly and
// writes their results itself; the --drawings form goes through export_drawings with an
// application state and rebuilds the expected sheets by hand. Both end in describe, which takes a
// sheet and its DXF text. JSON is printed only once every export has succeeded, so a failed run
// leaves stdout empty.
kernel::Pline rect(double x0, double y0, double x1, double y1) {
  const kernel::P pts[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return kernel::pline_from_points(pts, true);
}

// Two vertices make the whole circle: a bulge is the tangent of a quarter of the arc's angle, so
// -1 is a clockwise half turn. Centre (20, 20) with radius 8 gives (12, 20) and (28, 20), joined
// over the top and back underneath.
kernel::Pline circle_cw(double cx, double cy, double r) {
  return {{{cx - r, cy, -1.0}, {cx + r, cy, -1.0}}, true};
}

// The bulge 0.41421356 is tan(22.5°), a quarter circle: it runs from (120, 40) to (100, 60) around
// (100, 40) with radius 20. The contour ids 0 to 3, the pocket's island included, are all
// different.
geometry::Part sample_part() {
  // An L with a rounded corner, a round and a square hole.
  kernel::Pline outer{{{0, 0, 0}, {120, 0, 0}, {120, 40, 0.41421356237309515}, {100, 60, 0},
                       {40, 60, 0}, {40, 80, 0}, {0, 80, 0}},
                      true};
  std::vector<geometry::Contour> holes{{1, circle_cw(20, 20, 8), geometry::ContourRole::Hole},
                                       {2, rect(60, 10, 80, 30), geometry::ContourRole::Hole}};
  // rect runs counter-clockwise, so the square hole is turned to run clockwise like the round one.
  // Reversing the vertices is enough only because the sides are straight; a bulge belongs to the
  // side after its vertex and would have to be moved and negated.
  std::reverse(holes[1].pline.vertices.begin(), holes[1].pline.vertices.end());
  geometry::Part p = geometry::new_part_with_issues({}, "L", {}, {0, outer, geometry::ContourRole::Outer},
                                                    holes, {});
  // An open polyline with one straight side and one arc, so marks are tried with both kinds of
  // segment.
  p.marks.push_back({{{{5, 70, 0}, {30, 70, 0.3}, {35, 60, 0}}, false}});
  geometry::Feature pocket;
  pocket.kind = geometry::FeatureKind::Pocket;
  pocket.depth_mm = 6.0;
  pocket.outline = rect(85, 5, 115, 35);
  pocket.islands.push_back({3, circle_cw(100, 20, 4), geometry::ContourRole::Hole});
  geometry::Feature drill;
  drill.kind = geometry::FeatureKind::Drill;
  drill.depth_mm = 2.5;
  // Two counter-clockwise half circles from x = 7 to x = 13, which is a circle of radius 3 around
  // (10, 50).
  drill.outline = {{{7, 50, 1.0}, {13, 50, 1.0}}, true};
  geometry::Feature engrave;
  engrave.kind = geometry::FeatureKind::Engrave;
  // Open, unlike the outlines of the pocket and the drill, so the export also meets a feature that
  // is not a closed contour.
  engrave.outline = {{{50, 45, 0}, {90, 45, -0.5}, {110, 50, 0}}, false};
  p.features = {pocket, drill, engrave};
  return p;
}

// Entities are given in the file's units, while expected and readback both stay in millimetres and
// can be compared without conversion.
json describe(const io::SheetExport& s, const std::string& dxf) {
  const double f = s.metric ? 1.0 : io::inch_per_mm;
  // In DXF, the INSUNITS code 4 means millimetres and 1 means inches.
  json j{{"metric", s.metric}, {"insunits", s.metric ? 4 : 1}};
  json layers = json::array({{"SHEET", 7}, {"CUT", 1}, {"MARK", 3}});
  json entities = json::array();
  json expected = json::array();
  auto add = [&](const std::string& layer, const kernel::Pline& pl) {
    json v = json::array();
    // A bulge is a ratio and does not change with the unit, so only x and y are scaled.
    for (const kernel::PlineVertex& x : pl.vertices) v.push_back({x.x * f, x.y * f, x.bulge});
    entities.push_back({{"layer", layer}, {"closed", pl.closed}, {"vertices", v}});
    // The sign of the area only tells the direction of travel; clockwise holes would otherwise
    // come out negative.
    expected.push_back({{"area", std::fabs(kernel::pline_signed_area(pl))},
                        {"length", kernel::pline_length(pl)}});
  };
  for (const io::ExportPolyline& e : io::collect_sheet_outlines(s)) add(e.layer, e.pline);
  for (const io::FeatureGroup& g : io::collect_feature_groups(s)) {
    // Engrave takes the final branch, so a new feature kind would also get colour 4 here until it
    // has a case of its own.
    const int colour = g.kind == geometry::FeatureKind::Pocket  ? 5
                       : g.kind == geometry::FeatureKind::Drill ? 6
                                                                : 4;
    layers.push_back({g.layer, colour});
    for (const kernel::Pline& pl : g.plines) add(g.layer, pl);
  }
  j["layers"] = layers;
  j["entities"] = entities;
  j["expected"] = expected;
  json readback = json::array();
  auto read = io::read_dxf(dxf, io::ImportOptions{});
  if (read) {
    for (const kernel::Pline& pl : read->contours)
      readback.push_back({{"closed", pl.closed},
                          {"area", std::fabs(kernel::pline_signed_area(pl))},
                          {"length", kernel::pline_length(pl)}});
  }
  // Tells a DXF that could not be read from one that was read and has no contours, since readback
  // is an empty array in both cases.
  j["readback_ok"] = read.has_value();
  j["readback"] = readback;
  return j;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets up a state with two parts, exports the same request once per format and then describes each
// of the three sheets from its DXF file. The SVG files are written but not read here. An export
// error or an unexpected file count ends the run with 1.
int run_drawings(const std::string& dir) {
  geometry::Part l_part = sample_part();
  // The parts are stored under their ids, so each needs its own; the last byte is enough to tell
  // them apart.
  l_part.id.bytes[15] = 1;
  geometry::Part box = geometry::new_part_with_issues(
      {}, "box", {}, {0, rect(0, 0, 100, 50), geometry::ContourRole::Outer}, {}, {});
  box.id.bytes[15] = 2;
  // This id is never added to the state's parts. The copy that uses it stands for a part that is
  // not open, and the expected sheets leave it out.
  base::Uuid closed;
  closed.bytes[15] = 3;
  app::AppState state;
  {
    // The lock lasts only for this block, so it is released before export_drawings is given the
    // same state.
    auto inner = app::lock_inner(state);
    inner->machine.emplace();
    inner->machine->display_units = core::WorkUnits::mm;
    inner->parts[l_part.id] = l_part;
    inner->parts[box.id] = box;
  }
  auto copy = [](const base::Uuid& part, geometry::Placement at, bool mirrored) {
    geometry::Instance c;
    c.part_id = part;
    c.placed = at;
    c.mirrored = mirrored;
    return c;
  };
  app::forms::DrawingRequest req;
  req.sheet.w_mm = 3000;
  req.sheet.l_mm = 1500;
  req.sheet.cut = {{0, 0, 200, 0, 200, 150, 0, 150}};
  // Mirroring is passed as the instance's own flag here, while the expected sheet carries it
  // inside the placement: {900, 400, 30, false, 0} with true becomes {900, 400, 30, true, 0}
  // below. The last number of a placement is the sheet index.
  req.instances = {copy(l_part.id, {600, 400, 0, false, 0}, false), copy(l_part.id, {900, 400, 30, false, 0}, true),
                   copy(closed, {1500, 400, 0, false, 0}, false), copy(box.id, {50, 25, 0, false, 2}, false)};
  req.instances.push_back(geometry::Instance{});  // not placed
  // What each sheet must show, built here from the same request.
  std::vector<io::SheetExport> sheets(3);
  for (io::SheetExport& s : sheets) {
    s.w_mm = req.sheet.w_mm;
    s.l_mm = req.sheet.l_mm;
  }
  // The request's earlier cuts are expected on sheet 0 only, so "cuts" is 1 for the first file and
  // 0 for the other two.
  sheets[0].cut = req.sheet.cut;
  sheets[0].parts = {{l_part, {600, 400, 0, false, 0}}, {l_part, {900, 400, 30, true, 0}}};
  sheets[2].parts = {{box, {50, 25, 0, false, 2}}};

  for (auto format : {app::forms::DrawingFormat::dxf, app::forms::DrawingFormat::svg}) {
    req.format = format;
    const std::string ext = format == app::forms::DrawingFormat::dxf ? ".dxf" : ".svg";
    auto r = app::export_drawings(state, dir + "/plate" + ext, req);
    if (!r) {
      std::fprintf(stderr, "export_drawings: %s\n", r.error().message.c_str());
      return 1;
    }
    // The copies lie on sheets 0 and 2, and the empty sheet 1 between them still counts, which
    // makes three files per format.
    if (r->files != 3) {
      std::fprintf(stderr, "export_drawings: %llu files\n", static_cast<unsigned long long>(r->files));
      return 1;
    }
  }
  json out = json::object();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // File names count from 1 while the vector counts from 0: sheets[2] belongs to
    // plate__sheet-3-of-3. The pattern must match the names export_drawings gives its files.
    const std::string name = "plate__sheet-" + std::to_string(i + 1) + "-of-3";
    json d = describe(sheets[i], file_text(dir + "/" + name + ".dxf"));
    d["cuts"] = sheets[i].cut.size();
    out[name] = d;
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

int run(dev::Args args) {
  if (args.size() == 2 && args[0] == "--drawings") return run_drawings(std::string(args[1]));
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: torvane-dev sheet-export [--drawings] DIR\n");
    return 2;
  }
  std::vector<std::pair<std::string, io::SheetExport>> samples;
  io::SheetExport empty;
  empty.w_mm = 3000;
  empty.l_mm = 1500;
  samples.push_back({"empty_mm", empty});
  io::SheetExport full = empty;
  full.cut = {{0, 0, 200, 0, 200, 150, 0, 150}};
  full.parts.push_back({sample_part(), {600, 400, 0, false, 0}});
  full.parts.push_back({sample_part(), {900, 400, 90, false, 0}});
  full.parts.push_back({sample_part(), {1200, 400, 30, true, 0}});
  samples.push_back({"parts_mm", full});
  // The list already holds its own copy of the metric sheet, so this change affects only the inch
  // sample, which has exactly the same geometry.
  full.metric = false;
  samples.push_back({"parts_in", full});
  io::SheetExport corner;
  corner.w_mm = 1000;
  corner.l_mm = 500;
  geometry::Part box = geometry::new_part_with_issues(
      {}, "box", {}, {0, rect(0, 0, 100, 50), geometry::ContourRole::Outer}, {}, {});
  // (50, 25) is half of the box's 100 x 50 size, so the box touches the sheet's corner when the
  // placement gives its middle.
  corner.parts.push_back({box, {50, 25, 0, false, 0}});
  samples.push_back({"corner_mm", corner});

  json out = json::object();
  for (const auto& [name, s] : samples) {
    auto dxf = io::export_sheet_dxf(s);
    if (!dxf) {
      std::fprintf(stderr, "%s\n", io::DxfWriteError{dxf.error()}.text().c_str());
      return 1;
    }
    // Each temporary stream closes its file at the end of the statement. A stream creates the file
    // but not its folder, so DIR must already exist.
    std::ofstream(args[0] + "/" + name + ".dxf", std::ios::binary) << *dxf;
    std::ofstream(args[0] + "/" + name + ".svg", std::ios::binary) << io::export_sheet_svg(s);
    out[name] = describe(s, *dxf);
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

TORVANE_DEV_COMMAND("sheet-export", "sheet-export [--drawings] DIR: write sample sheets (or export_drawings' files) as DXF and SVG", run);
