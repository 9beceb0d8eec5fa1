// torvane-dev cut-boxes: the box of every arc it is handed, as cam's
// segment_box computes it, so that an external check can compare them with
// shapely's bounds of the sampled arcs.
//   cut-boxes arcs [FILE|-]
// Input: {"arcs": [{"start": [x, y], "to": [x, y], "center": [x, y], "ccw": bool}]}.
// Output: {"boxes": [[min_x, min_y, max_x, max_y], ...]}, one per arc, in order.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "cam/order/cut_boxes.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using torvane::kernel::P;

P cut_boxes_point(const json& j) { return P{j.at(0).get<double>(), j.at(1).get<double>()}; }

int cut_boxes_arcs(const json& in) {
  json boxes = json::array();
  for (const json& a : in.at("arcs")) {
    const torvane::cam::Arc arc{cut_boxes_point(a.at("to")), cut_boxes_point(a.at("center")),
                                a.at("ccw").get<bool>()};
    const torvane::kernel::Rect b = torvane::cam::segment_box(cut_boxes_point(a.at("start")), arc);
    boxes.push_back({b.min.x, b.min.y, b.max.x, b.max.y});
  }
  const std::string text = json{{"boxes", boxes}}.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int cut_boxes_command(torvane::dev::Args args) {
  if (args.empty() || args[0] != "arcs") {
    std::fprintf(stderr, "cut-boxes: expected arcs\n");
    return 2;
  }
  std::string text;
  if (!torvane::dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return cut_boxes_arcs(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cut-boxes: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("cut-boxes", "cut-boxes arcs [FILE|-]: segment boxes of arcs as JSON",
                    cut_boxes_command);
