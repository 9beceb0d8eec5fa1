// torvane-dev arrange-input: the nester's input that the arrange task builds
// for a job, with the machine in use (optional) and the job's parts open in
// a fresh state; the nester itself is not run.
//   arrange-input run [FILE|-]
// Input: {"machine": MachineProfile or absent, "parts": [Part] (box and area
// worked out again), "req": ArrangeRequest}.
// Output: {"lead_reach": n, "items": [{"id", "part_id", "outline": [[x, y,
// bulge], ...], "lead": [[x, y], ...]}], "fixed": [{"kind", "x", "y",
// "clearance", "part_id"}]}, outlines and points in the shape's own
// coordinates.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/job/arrange.hpp"
#include "tools/torvane-dev/command.hpp"
#include "tools/torvane-dev/dev_app_state.hpp"

namespace {

using nlohmann::json;
using namespace torvane;

json outline_json(const kernel::Pline& pline) {
  json out = json::array();
  for (const auto& v : pline.vertices) out.push_back({v.x, v.y, v.bulge});
  return out;
}

int arrange_input_run(const json& in) {
  auto req = base::json::read_value<app::forms::ArrangeRequest>(in.at("req"));
  if (!req) throw std::runtime_error("req: " + req.error().message);
  app::AppState state;
  dev::open_dev_machine_and_parts(state, in);
  std::optional<nest::NestInput> seen;
  auto recorded = app::arrange_task(state, std::move(*req), {},
                                    [&seen](std::uint64_t, nest::NestInput input,
                                            const nest::ArrangeProgressCallback&, const std::atomic<bool>&) {
                                      seen = std::move(input);
                                      return nest::NestOutcome{};
                                    });
  if (!recorded || !seen) throw std::runtime_error("the arrange task did not run");
  json items = json::array();
  for (const nest::NestItem& item : seen->items) {
    json lead = json::array();
    for (const kernel::P& p : item.cover_points) lead.push_back({p.x, p.y});
    items.push_back({{"id", base::uuid_text(item.id)},
                     {"part_id", base::uuid_text(item.part->id)},
                     {"outline", outline_json(item.part->outer.pline)},
                     {"lead", lead}});
  }
  json fixed = json::array();
  for (const nest::FixedItem& f : seen->fixed)
    fixed.push_back({{"kind", f.kind == nest::FixedKind::copy ? "copy" : "cut_area"},
                     {"x", f.x},
                     {"y", f.y},
                     {"clearance", f.clearance},
                     {"part_id", base::uuid_text(f.part->id)}});
  const json out = {{"lead_reach", seen->lead_reach}, {"items", items}, {"fixed", fixed}};
  const std::string text = out.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int arrange_input_command(dev::Args args) {
  if (args.empty() || args[0] != "run") {
    std::fprintf(stderr, "arrange-input: expected run\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return arrange_input_run(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arrange-input: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("arrange-input",
                    "arrange-input run [FILE|-]: the nester's input the arrange task builds for a job, as JSON",
                    arrange_input_command);
