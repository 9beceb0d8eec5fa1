// torvane-dev offcuts: the offcut and rest search and the used area of the
// sheets it is handed, so that an external check can judge the pieces and
// the area with a geometry library of its own.
//   offcuts search [FILE|-]
// Input: {"sheets": [{"sheet": [w, l], "boxes": [[x0, y0, x1, y1], ...],
//   "sizes": [[name, w, l], ...], "smallest": s, "clearance": c, "kerf": k,
//   "cut_width": cw, "earlier": [[x0, y0, x1, y1], ...], "recut": r}]}.
// Each box becomes one closed cut run of the toolpath whose used area is
// measured; each earlier cut a four-point outline taken away with clearance r.
// Output: {"sheets": [{"offcuts": [[x0, y0, x1, y1], ...], "rest": [...] or
// null, "area": a}]}.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cam/plan/offcuts.hpp"
#include "post/sheet_offcuts.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using torvane::kernel::P;
using torvane::kernel::Rect;

Rect offcuts_rect(const json& j) {
  return {{j.at(0).get<double>(), j.at(1).get<double>()},
          {j.at(2).get<double>(), j.at(3).get<double>()}};
}

std::string offcuts_rect_text(const Rect& r) {
  return fmt::format("[{},{},{},{}]", r.min.x, r.min.y, r.max.x, r.max.y);
}

std::string offcuts_one_sheet(const json& s) {
  namespace cam = torvane::cam;
  const Rect sheet{{0, 0}, {s.at("sheet").at(0).get<double>(), s.at("sheet").at(1).get<double>()}};
  std::vector<Rect> boxes;
  std::vector<cam::ToolpathOp> ops;
  for (const json& b : s.at("boxes")) {
    const Rect r = offcuts_rect(b);
    boxes.push_back(r);
    ops.insert(ops.end(), {cam::Rapid{r.min}, cam::Pierce{r.min, {}},
                           cam::Cut{cam::Line{{r.max.x, r.min.y}}, 1000},
                           cam::Cut{cam::Line{r.max}, 1000},
                           cam::Cut{cam::Line{{r.min.x, r.max.y}}, 1000},
                           cam::Cut{cam::Line{r.min}, 1000}, cam::TorchOff{}});
  }
  std::vector<torvane::core::StockSize> sizes;
  for (const json& z : s.at("sizes")) {
    sizes.push_back({z.at(0).get<std::string>(), z.at(1).get<double>(), z.at(2).get<double>()});
  }
  const double clearance = s.at("clearance").get<double>();
  const double kerf = s.at("kerf").get<double>();
  const std::vector<cam::OffcutPiece> offcuts = cam::search_offcuts(
      sheet, boxes, sizes, s.at("smallest").get<double>(), clearance, kerf);
  std::vector<Rect> obstacles = boxes;
  for (const cam::OffcutPiece& p : offcuts) obstacles.push_back(p.rect);
  const std::optional<Rect> rest =
      cam::search_rest_piece(sheet, obstacles, clearance, kerf, torvane::post::rest_smallest_side_mm);
  std::vector<std::vector<P>> earlier;
  for (const json& e : s.at("earlier")) {
    const Rect r = offcuts_rect(e);
    earlier.push_back({r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}});
  }
  const double area = torvane::post::layout_area_for_cost(
      ops, s.at("cut_width").get<double>(), sheet, earlier, s.at("recut").get<double>());
  std::string out = "{\"offcuts\":[";
  for (std::size_t i = 0; i < offcuts.size(); ++i) {
    out += (i ? "," : "") + offcuts_rect_text(offcuts[i].rect);
  }
  out += fmt::format("],\"rest\":{},\"area\":{}}}", rest ? offcuts_rect_text(*rest) : "null", area);
  return out;
}

int offcuts_command(torvane::dev::Args args) {
  if (args.empty() || args[0] != "search") {
    std::fprintf(stderr, "offcuts: expected search\n");
    return 2;
  }
  std::string text;
  if (!torvane::dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    const json in = json::parse(text);
    const json& sheets = in.at("sheets");
    if (!sheets.is_array()) throw std::invalid_argument("sheets is not an array");
    std::vector<std::string> texts(sheets.size());
    torvane::dev::for_each_case(sheets.size(), [&](std::size_t i) { texts[i] = offcuts_one_sheet(sheets[i]); });
    std::string out = "{\"sheets\":[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      out += (i ? "," : "") + texts[i];
    }
    out += "]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "offcuts: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("offcuts", "offcuts search [FILE|-]: offcut and rest search and used area as JSON",
                    offcuts_command);
