// torvane-dev bevel-paths: plans the beveled outlines of the copies it is
// handed with cam's bevel-head planner, each among the others, and prints
// every copy's steps with the bottom traces of its tilted cuts, so that an
// external check can judge where the beam leaves the plate.
//   bevel-paths spacing [FILE|-]   {"spacing": [mm per part]}
//   bevel-paths plan [FILE|-]      {"copies": [{"toolpath", "traces", "error"}]}
// Input: {"sheet": [w, l], "setup": {"thickness_mm", "pivot_height_mm",
// "max_tilt_deg", "tilt_speed_deg_s", "loop_extra_mm", "corner_loop"},
// "settings": {"cut_width_mm", "feed_mm_min", "overcut_mm", "cut_direction",
// "process", "lead_in": {"kind", "length_mm", "radius_mm"}, "lead_out"},
// "parts": [{"outer": [[x, y, bulge], ...], "bevels": [bevel or null per
// segment]}], "copies": [{"part": index, "x", "y"}]} with the bevels in the
// short form of dev_bevel.hpp.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cam/bevel/bevel_paths.hpp"
#include "cam/bevel/bevel_traces.hpp"
#include "cam/plan/toolpath_json.hpp"
#include "tools/torvane-dev/command.hpp"
#include "tools/torvane-dev/dev_bevel.hpp"

namespace {

using nlohmann::json;
using namespace torvane;

// Only the exact text "Arc" gives an arc; every other kind is taken as a line. The kind must be
// present, while a missing length or radius counts as 0.
core::Lead bevel_cmd_lead(const json& j) {
  return {j.at("kind").get<std::string>() == "Arc" ? core::LeadKind::Arc : core::LeadKind::Line,
          j.value("length_mm", 0.0), j.value("radius_mm", 0.0)};
}

// Moves the outline by (dx, dy) as it is read. A bulge describes an arc's shape relative to its
// chord, so a shift leaves it as it is: [10, 0, 0.5] moved by (100, 20) becomes (110, 20, 0.5).
// The outline is closed, so n vertices make n segments, the last one running back to the first
// vertex.
kernel::Pline bevel_cmd_outline(const json& j, double dx, double dy) {
  std::vector<kernel::PlineVertex> vs;
  for (const json& v : j) vs.push_back({v.at(0).get<double>() + dx, v.at(1).get<double>() + dy, v.at(2).get<double>()});
  return kernel::pline_from_vertices(vs, true);
}

// Thickness and pivot height have no default: without them at() throws, and the command ends with
// exit code 1.
cam::BevelSetup bevel_cmd_setup(const json& s) {
  cam::BevelSetup setup;
  setup.thickness_mm = s.at("thickness_mm").get<double>();
  setup.pivot_height_mm = s.at("pivot_height_mm").get<double>();
  setup.max_tilt_deg = s.value("max_tilt_deg", 45.0);
  setup.tilt_speed_deg_s = s.value("tilt_speed_deg_s", 0.0);
  setup.loop_extra_mm = s.value("loop_extra_mm", 3.0);
  setup.corner_loop = s.value("corner_loop", std::string("Arc")) == "Line" ? core::CornerLoop::Line : core::CornerLoop::Arc;
  return setup;
}

cam::CutSettings bevel_cmd_settings(const json& s) {
  cam::CutSettings cs;
  cs.cut_width_mm = s.at("cut_width_mm").get<double>();
  cs.feed_mm_min = s.at("feed_mm_min").get<double>();
  cs.overcut_mm = s.value("overcut_mm", 0.0);
  cs.cut_direction = s.value("cut_direction", std::string("Conventional")) == "Climb" ? core::CutDirection::Climb
                                                                                   : core::CutDirection::Conventional;
  cs.process = s.value("process", std::string("Plasma")) == "Waterjet" ? core::Process::Waterjet : core::Process::Plasma;
  cs.lead_in = bevel_cmd_lead(s.at("lead_in"));
  // An absent lead_out and a null one mean the same: the field stays as CutSettings sets it up.
  if (s.contains("lead_out") && !s.at("lead_out").is_null()) cs.lead_out = bevel_cmd_lead(s.at("lead_out"));
  return cs;
}

geometry::Part bevel_cmd_part(const json& p) {
  geometry::Part part;
  part.outer = {0, bevel_cmd_outline(p.at("outer"), 0, 0), geometry::ContourRole::Outer};
  // Counts the entries without a bevel too, because the part keeps only the real bevels, each with
  // its segment's index. With [null, b, null, b] the part gets two bevels, on segments 1 and 3.
  std::uint32_t segment = 0;
  for (const json& b : p.at("bevels")) {
    if (auto bevel = dev::read_dev_bevel(b)) part.bevels.push_back({0, segment, *bevel});
    ++segment;
  }
  return part;
}

int bevel_cmd_spacing(const json& in) {
  const cam::BevelSetup setup = bevel_cmd_setup(in.at("setup"));
  // Read directly rather than through bevel_cmd_settings, so that a spacing request needs neither
  // a feed nor a lead-in.
  const double w = in.at("settings").at("cut_width_mm").get<double>();
  json out = json::array();
  for (const json& p : in.at("parts")) out.push_back(cam::bevel_spacing(bevel_cmd_part(p), setup, w));
  const std::string text = json{{"spacing", out}}.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int bevel_cmd_plan(const json& in) {
  const cam::BevelSetup setup = bevel_cmd_setup(in.at("setup"));
  const cam::CutSettings settings = bevel_cmd_settings(in.at("settings"));
  const kernel::Rect sheet{{0, 0}, {in.at("sheet").at(0).get<double>(), in.at("sheet").at(1).get<double>()}};
  // All copies are placed before the first one is planned, since each plan needs the outlines of
  // the later copies as well as the earlier ones. Both lists keep the order of "copies", so one
  // index serves both.
  std::vector<kernel::Pline> outlines;
  std::vector<cam::BevelLoop> loops;
  for (const json& c : in.at("copies")) {
    const json& part = in.at("parts").at(c.at("part").get<std::size_t>());
    cam::BevelLoop loop;
    loop.contour = bevel_cmd_outline(part.at("outer"), c.at("x").get<double>(), c.at("y").get<double>());
    // Unlike the part in bevel_cmd_part, the loop keeps an entry for every segment, empty ones
    // included, so the position in the list is the segment's index.
    for (const json& b : part.at("bevels")) loop.segment_bevels.push_back(dev::read_dev_bevel(b));
    loop.lead_in = settings.lead_in;
    loop.lead_out = settings.lead_out;
    loop.feed_mm_min = settings.feed_mm_min;
    loop.contour_id = 0;
    // Must come before the move below, which gives the loop's contour away.
    outlines.push_back(loop.contour);
    loops.push_back(std::move(loop));
  }
  json copies = json::array();
  for (std::size_t i = 0; i < loops.size(); ++i) {
    std::vector<kernel::Pline> others;
    for (std::size_t j = 0; j < outlines.size(); ++j) {
      // A copy is left out by index, not by comparing shapes, so a second copy at the very same
      // place still counts as a neighbour.
      if (j != i) others.push_back(outlines[j]);
    }
    const auto planned = cam::plan_bevel_paths(loops[i], setup, settings, sheet, cam::NeighbourOutlines(others));
    // A copy that can't be planned gets its error in its own entry and the run goes on with exit
    // code 0, so the output still has one entry per input copy, in order. A toolpath that can't be
    // written as JSON instead ends the whole run.
    if (!planned) {
      copies.push_back({{"toolpath", nullptr}, {"traces", json::array()}, {"error", planned.error().message}});
      continue;
    }
    cam::Toolpath toolpath;
    toolpath.ops = planned->ops;
    const auto written = base::json::write_value(toolpath);
    if (!written) throw std::runtime_error(written.error().message);
    json traces = json::array();
    for (const auto& trace : cam::tilted_cut_bottom_paths(planned->ops, {0, 0}, setup)) {
      json t = json::array();
      for (const kernel::P p : trace) t.push_back({p.x, p.y});
      traces.push_back(std::move(t));
    }
    copies.push_back({{"toolpath", *written}, {"traces", traces}, {"error", nullptr}});
  }
  // Printed only after the last copy, so a run that throws earlier leaves standard output empty.
  const std::string text = json{{"copies", copies}}.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Exit code 2 means a wrong subcommand; 1 means input that could not be read, parsed or processed.
// Without a file argument the input is "-".
int bevel_paths_command(dev::Args args) {
  if (args.empty() || (args[0] != "spacing" && args[0] != "plan")) {
    std::fprintf(stderr, "bevel-paths: expected spacing or plan\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    const json in = json::parse(text);
    return args[0] == "spacing" ? bevel_cmd_spacing(in) : bevel_cmd_plan(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bevel-paths: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("bevel-paths",
                    "bevel-paths spacing|plan [FILE|-]: the bevel-head planner's steps and bottom traces as JSON",
                    bevel_paths_command);
