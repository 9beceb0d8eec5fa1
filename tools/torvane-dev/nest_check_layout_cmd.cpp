// torvane-dev nest-check-layout FILE: runs the layout check on a document of
// stored parts, copies and a sheet ({"parts", "instances", "sheet"}, the form
// geometry-layout-json reads) with its settings, and prints the findings and
// every placed copy's rings as the check flattened them.
//   in:  {"layout": {...}, "spacing", "margin", "recut_clearance", "kerf"}
//   out: {"findings": [{"instance_id", "other_id", "kind", "at": [x, y], "gap_mm"}],
//         "copies": [{"id", "sheet", "outline": [[x, y], ...], "holes": [...]}]}
// The parts' derived fields (bbox, area) are rebuilt from their contours.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json/json.hpp"
#include "geometry/tests/json_layout_fixture.hpp"
#include "nest/place/collide.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

constexpr const char* kind_names[] = {"Overlap", "TooClose", "OffSheet", "InMargin", "EarlierCut", "KerfApart"};

void write_points(std::string& out, const std::vector<kernel::P>& pts, kernel::P shift) {
  out += '[';
  for (std::size_t i = 0; i < pts.size(); ++i)
    fmt::format_to(std::back_inserter(out), "{}[{},{}]", i ? "," : "", pts[i].x + shift.x, pts[i].y + shift.y);
  out += ']';
}

int nest_check_layout_command(dev::Args args) {
  std::string text;
  if (!dev::read_input(args.empty() ? "-" : args[0], text)) return 1;
  json in;
  try {
    in = json::parse(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nest-check-layout: %s\n", e.what());
    return 1;
  }
  auto doc = base::json::read_text<geometry::testing::LayoutFixture>(in.at("layout").dump());
  if (!doc) {
    std::fprintf(stderr, "nest-check-layout: %s\n", doc.error().message.c_str());
    return 1;
  }
  std::vector<geometry::Part> parts;
  for (geometry::Part& p : doc->parts)
    parts.push_back(geometry::new_part_with_issues(p.id, p.name, p.source, p.outer, p.holes, {}));
  nest::PartMap map;
  for (const geometry::Part& p : parts) map[p.id] = &p;
  const nest::LayoutCheckContext ctx =
      nest::layout_check_context(doc->sheet, in.at("margin").get<double>(), in.at("spacing").get<double>(),
                                 in.at("recut_clearance").get<double>(), in.at("kerf").get<double>());
  nest::OverlapShapeCache cache;
  const auto findings = nest::check_overlaps(cache, map, doc->instances, ctx);

  std::string out = "{\"findings\":[";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const nest::LayoutConflict& f = findings[i];
    fmt::format_to(std::back_inserter(out), "{}{{\"instance_id\":\"{}\",\"other_id\":{},\"kind\":\"{}\",\"at\":[{},{}],\"gap_mm\":{}}}",
                   i ? "," : "", base::uuid_text(f.instance_id),
                   f.other_id ? "\"" + base::uuid_text(*f.other_id) + "\"" : std::string("null"),
                   kind_names[static_cast<int>(f.kind)], f.at.x, f.at.y, f.gap_mm);
  }
  out += "],\"copies\":[";
  bool first = true;
  for (const geometry::Instance& c : doc->instances) {
    auto s = nest::placed_overlap_shape(cache, map, c);
    if (!s) continue;
    fmt::format_to(std::back_inserter(out), "{}{{\"id\":\"{}\",\"sheet\":{},\"outline\":", first ? "" : ",",
                   base::uuid_text(s->instance_id), s->sheet);
    first = false;
    write_points(out, s->shape->outline.points, s->position);
    out += ",\"holes\":[";
    for (std::size_t h = 0; h < s->shape->holes.size(); ++h) {
      if (h) out += ',';
      write_points(out, s->shape->holes[h].points, s->position);
    }
    out += "]}";
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

TORVANE_DEV_COMMAND("nest-check-layout", "nest-check-layout [FILE|-]: layout findings and placed rings as JSON",
                    nest_check_layout_command);
