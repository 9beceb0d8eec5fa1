// torvane-dev pocket-plan: clears the pockets it is handed and prints their
// pocket cuts, so the external checks can judge the cleared area.
//   pocket-plan FILE  {"tool": 6, "cases": [{"outline": [[x, y, bulge], ...],
//                     "islands": [[[x, y, bulge], ...], ...], "stepover": 2.4,
//                     "climb": true}, ...]}  (all closed)
//                     -> {"results": [{"problem": null | "BadShape" | ...,
//                         "cuts": [[x0, y0, x1, y1] | [x0, y0, x1, y1, cx, cy, ccw], ...]}]}
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cam/mill/features.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

// Plans each pocket case by itself and writes the resulting moves as JSON. Every case becomes one
// feature for the planner, and the returned operations are then walked in order while the tool
// position is carried along, because a segment gives only its end. The text is collected in a
// string and printed after the last case, so malformed input in a later case leaves stdout empty.
kernel::Pline pocket_pline(const json& vertices) {
  kernel::Pline pl;
  pl.closed = true;
  for (const json& v : vertices) {
    pl.vertices.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
  }
  return pl;
}

// These names are part of the output that a checker reads. A value outside the four cases gives
// "?".
const char* problem_name(cam::FeatureProblem p) {
  switch (p) {
    case cam::FeatureProblem::NarrowerThanTool: return "NarrowerThanTool";
    case cam::FeatureProblem::BadShape: return "BadShape";
    case cam::FeatureProblem::TooBig: return "TooBig";
    case cam::FeatureProblem::NotRound: return "NotRound";
  }
  return "?";
}

int plan_cases(const json& in) {
  cam::MillParams params;
  // The tool diameter is read once and shared by all cases, as are the fixed values below; only
  // stepover and climb change per case.
  params.tool_diameter_mm = in.at("tool").get<double>();
  params.thickness_mm = 10;
  params.step_down_mm = 10;
  params.plunge_mm_min = 300;
  params.safe_height_mm = 5;
  params.approach_height_mm = 1;
  std::string out = "{\"results\":[";
  bool first = true;
  for (const json& c : in.at("cases")) {
    cam::PlannedFeature f{5.0, pocket_pline(c.at("outline")), {}, geometry::FeatureKind::Pocket};
    for (const json& island : c.at("islands")) f.islands.push_back(pocket_pline(island));
    // One feature is passed per call, so the first left_out entry, if there is one, tells why this
    // case's pocket was left out.
    const cam::FeatureOps ops = cam::build_feature_offsets(std::span(&f, 1), params, 1000,
                                                           c.at("stepover").get<double>(),
                                                           c.at("climb").get<bool>());
    out += first ? "{\"problem\":" : ",{\"problem\":";
    first = false;
    out += ops.left_out.empty() ? std::string("null") : fmt::format("\"{}\"", problem_name(ops.left_out[0].reason));
    out += ",\"cuts\":[";
    // Start point of the next move. After a rapid to (3, 4), a straight cut to (9, 4) is written
    // as [3,4,9,4], and the move after it starts at (9, 4).
    kernel::P at{0, 0};
    bool first_cut = true;
    for (const cam::ToolpathOp& op : ops.ops) {
      // A rapid writes nothing but must still update the position, or the next cut would start at
      // the end of the previous one.
      if (const auto* r = std::get_if<cam::Rapid>(&op)) at = r->to;
      const auto* cut = std::get_if<cam::Cut>(&op);
      const auto* ramp = std::get_if<cam::Ramp>(&op);
      // Ramps are written like cuts; other operations are skipped and leave the position as it is.
      if (!cut && !ramp) continue;
      const cam::Seg& seg = cut ? cut->seg : ramp->seg;
      const kernel::P to = cam::seg_to(seg);
      out += first_cut ? "" : ",";
      first_cut = false;
      // An arc has seven entries and a line four, so a reader can tell them apart by length.
      if (const auto* a = std::get_if<cam::Arc>(&seg)) {
        fmt::format_to(std::back_inserter(out), "[{},{},{},{},{},{},{}]", at.x, at.y, to.x, to.y, a->center.x,
                       a->center.y, a->ccw ? "true" : "false");
      } else {
        fmt::format_to(std::back_inserter(out), "[{},{},{},{}]", at.x, at.y, to.x, to.y);
      }
      at = to;
    }
    out += "]}";
  }
  out += "]}\n";
  std::cout << out;
  return 0;
}

int pocket_plan_command(dev::Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev pocket-plan FILE\n";
    return 2;
  }
  std::string text;
  if (!dev::read_input(args[0], text)) return 2;
  try {
    return plan_cases(json::parse(text));
  } catch (const json::exception& e) {
    std::cerr << "torvane-dev pocket-plan: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("pocket-plan", "pocket-plan FILE", pocket_plan_command);
