// torvane-dev part-info FILE: FILE holds a JSON array of polylines in their
// stored form ({"closed": ..., "vertices": [[x, y, bulge], ...]}). Prints one
// JSON object per polyline, one per line: the flattened points as the page's
// part answers list them ("points", unrounded; "around", rounded around the
// centre of the polyline's box), that centre, and the exact area and length
// from the arcs themselves.
//
// torvane-dev part-info --parts FILE: FILE holds a JSON array of parts in
// their stored form; prints the page's part record of each, one per line.
#include <iostream>
#include <string>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/forms/flat_points.hpp"
#include "app/job/part_info.hpp"
#include "base/json/json.hpp"
#include "geometry/json_part.hpp"
#include "geometry/json_pline.hpp"
#include "kernel/pline.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

struct FlatPointsReport {
  std::vector<double> points;
  std::vector<double> around;
  std::vector<double> centre;
  double area = 0;
  double length = 0;
};
template <class V>
void fields(V& v, FlatPointsReport& r) {
  v.record("FlatPointsReport", base::json::skip_unknown);
  v("points", r.points);
  v("around", r.around);
  v("centre", r.centre);
  v("area", r.area);
  v("length", r.length);
}

int part_records(const std::string& file) {
  std::string text;
  if (!read_input(file, text)) return 2;
  auto parts = base::json::read_text<std::vector<geometry::Part>>(text);
  if (!parts) {
    std::cerr << parts.error().message << "\n";
    return 1;
  }
  for (const auto& info : app::part_infos(*parts)) std::cout << app::forms::write_answer(info) << "\n";
  return 0;
}

int part_info_command(Args args) {
  if (args.size() == 2 && args[0] == "--parts") return part_records(std::string(args[1]));
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev part-info [--parts] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  auto plines = base::json::read_text<std::vector<kernel::Pline>>(text);
  if (!plines) {
    std::cerr << plines.error().message << "\n";
    return 1;
  }
  for (const kernel::Pline& pl : *plines) {
    FlatPointsReport r;
    const auto points = app::forms::flatten_pline_points(pl);
    for (const kernel::P& p : points) r.points.insert(r.points.end(), {p.x, p.y});
    const kernel::Rect box = kernel::pline_extents(pl).value_or(kernel::Rect{});
    const kernel::P centre{(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2};
    r.around = app::forms::points_around(centre, points);
    r.centre = {centre.x, centre.y};
    r.area = kernel::pline_signed_area(pl);
    r.length = kernel::pline_length(pl);
    std::cout << app::forms::write_answer(r) << "\n";
  }
  return 0;
}

TORVANE_DEV_COMMAND("part-info", "part-info [--parts] FILE", part_info_command);

}  // namespace
}  // namespace torvane::dev
