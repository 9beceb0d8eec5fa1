// torvane-dev plan-sheet: plans one sheet given as JSON with cam's
// plan_sheet and prints its toolpath in the toolpath's JSON form with the
// issues, so that an external check can judge the cuts with shapely.
//   plan-sheet run [FILE|-]
// Input: {"sheet": [w, l], "settings": {"cut_width_mm", "feed_mm_min",
// "lead_in": {"kind": "Line"|"Arc", "length_mm", "radius_mm"}, "lead_out": {...} or null,
// "overcut_mm", "pierce_delay_s", "rapid_mm_min", "cut_direction": "Climb"|"Conventional"},
// "parts": [{"id": uuid, "name", "outer": [[x, y, bulge], ...], "holes": [[...], ...]}],
// "copies": [{"id": uuid, "part": index, "x", "y", "rotation", "mirrored"}]}; with a
// bevel head also "bevel_head": {"max_tilt_deg", "pivot_height_mm", "tilt_speed_deg_s",
// "loop_extra_mm"}, "thickness_mm", and per part "bevels": [{"contour", "segment" (or
// null: the whole contour), "bevel" in the short form of dev_bevel.hpp}].
// Output: {"toolpath": {...}, "issues": [{"code", "severity", "message"}]}.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cam/plan/plan.hpp"
#include "cam/plan/toolpath_json.hpp"
#include "geometry/json_part_members.hpp"
#include "tools/torvane-dev/command.hpp"
#include "tools/torvane-dev/dev_bevel.hpp"

namespace {

using nlohmann::json;
using namespace torvane;

kernel::Pline plan_sheet_loop(const json& j) {
  std::vector<kernel::PlineVertex> vs;
  for (const json& v : j) vs.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
  return kernel::pline_from_vertices(vs, true);
}

core::Lead plan_sheet_lead(const json& j) {
  core::Lead l;
  l.kind = j.at("kind").get<std::string>() == "Arc" ? core::LeadKind::Arc : core::LeadKind::Line;
  l.length_mm = j.value("length_mm", 0.0);
  l.radius_mm = j.value("radius_mm", 0.0);
  return l;
}

int plan_sheet_run(const json& in) {
  cam::SheetPlanInput input;
  const json& s = in.at("settings");
  cam::CutSettings& cs = input.settings;
  cs.cut_width_mm = s.at("cut_width_mm").get<double>();
  cs.feed_mm_min = s.at("feed_mm_min").get<double>();
  cs.lead_in = plan_sheet_lead(s.at("lead_in"));
  if (s.contains("lead_out") && !s.at("lead_out").is_null()) cs.lead_out = plan_sheet_lead(s.at("lead_out"));
  cs.overcut_mm = s.value("overcut_mm", 0.0);
  cs.pierce_delay_s = s.value("pierce_delay_s", 0.0);
  cs.rapid_mm_min = s.value("rapid_mm_min", 10000.0);
  cs.chain_blocks = s.value("chain_blocks", false);
  cs.cut_direction = s.value("cut_direction", std::string("Climb")) == "Conventional"
                         ? core::CutDirection::Conventional
                         : core::CutDirection::Climb;
  std::vector<std::shared_ptr<const geometry::Part>> parts;
  for (const json& p : in.at("parts")) {
    auto part = std::make_shared<geometry::Part>();
    part->id = base::read_uuid(p.at("id").get<std::string>()).value();
    part->name = p.value("name", std::string());
    part->outer = geometry::Contour{0, plan_sheet_loop(p.at("outer")), geometry::ContourRole::Outer};
    std::uint32_t n = 1;
    for (const json& h : p.at("holes"))
      part->holes.push_back(geometry::Contour{n++, plan_sheet_loop(h), geometry::ContourRole::Hole});
    part->bbox = kernel::pline_extents(part->outer.pline).value_or(kernel::Rect{});
    for (const json& b : p.value("bevels", json::array())) {
      const json& seg = b.at("segment");
      part->bevels.push_back({b.at("contour").get<std::uint32_t>(),
                              seg.is_null() ? std::nullopt : std::optional<std::uint32_t>(seg.get<std::uint32_t>()),
                              *dev::read_dev_bevel(b.at("bevel"))});
    }
    parts.push_back(std::move(part));
  }
  for (const json& c : in.at("copies")) {
    cam::PlacedPart copy;
    copy.instance_id = base::read_uuid(c.at("id").get<std::string>()).value();
    copy.part = parts.at(c.at("part").get<std::size_t>());
    copy.placement = geometry::Placement{c.at("x").get<double>(), c.at("y").get<double>(),
                                         c.value("rotation", 0.0), c.value("mirrored", false), 0};
    input.copies.push_back(std::move(copy));
  }
  if (in.contains("bevel_head")) {
    const json& h = in.at("bevel_head");
    input.bevel_head = cam::PlanBevelHead{h.at("max_tilt_deg").get<double>(), h.at("pivot_height_mm").get<double>(),
                                          h.value("tilt_speed_deg_s", 0.0), h.value("loop_extra_mm", 3.0),
                                          core::CornerLoop::Arc};
    input.thickness_mm = in.at("thickness_mm").get<double>();
  }
  input.sheet = kernel::Rect{{0, 0}, {in.at("sheet").at(0).get<double>(), in.at("sheet").at(1).get<double>()}};
  const cam::SheetPlan plan = cam::plan_sheet(input);
  const auto toolpath = base::json::write_value(plan.toolpath);
  if (!toolpath) {
    std::fprintf(stderr, "plan-sheet: %s\n", toolpath.error().message.c_str());
    return 1;
  }
  json issues = json::array();
  for (const geometry::Issue& i : plan.issues)
    issues.push_back({{"code", std::string(enum_names(i.code)[static_cast<std::size_t>(i.code)])},
                      {"severity", i.severity == geometry::Severity::Error ? "Error" : "Warning"},
                      {"message", i.message}});
  const std::string text = json{{"toolpath", *toolpath}, {"issues", issues}}.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int plan_sheet_command(dev::Args args) {
  if (args.empty() || args[0] != "run") {
    std::fprintf(stderr, "plan-sheet: expected run\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return plan_sheet_run(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plan-sheet: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("plan-sheet", "plan-sheet run [FILE|-]: cam's toolpath of one sheet as JSON",
                    plan_sheet_command);
