// torvane-dev cut-outlines: the layouts the cut-record commands keep of a
// job's sheets, with the machine in use (optional) and the job's parts open
// in a fresh state, beside what each copy's shape stands for.
//   cut-outlines run [FILE|-]
// Input: {"machine": MachineProfile or absent, "parts": [Part] (box and area
// worked out again), "job": the job fields of a send (job_id, job_name,
// preset, sheet, instances, stock, starts)}.
// Output: {"error": text} when the layouts are refused, else {"sheets":
// [SheetLayout], "copies": [{"copy": instance id, "sheet": n, "shape": n,
// "part": the footprint's outline, "lead_in": its lead-in points}]} for every
// placed copy that has a shape, in request order; points flat, arcs
// flattened within 0.001 mm, about the footprint box's centre as recorded
// outlines are.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/cut_commands.hpp"
#include "app/forms/answer.hpp"
#include "kernel/pline.hpp"
#include "tools/torvane-dev/command.hpp"
#include "tools/torvane-dev/dev_app_state.hpp"

namespace {

using nlohmann::json;
using namespace torvane;

std::vector<double> flat_about(std::span<const kernel::P> points, kernel::P centre) {
  std::vector<double> flat;
  for (const kernel::P& p : points) {
    flat.push_back(p.x - centre.x);
    flat.push_back(p.y - centre.y);
  }
  return flat;
}

int cut_outlines_run(const json& in) {
  auto job = base::json::read_value<app::forms::CutJob>(in.at("job"));
  if (!job) throw std::runtime_error("job: " + job.error().message);
  app::AppState state;
  dev::open_dev_machine_and_parts(state, in);
  std::string out;
  auto layouts = app::sheet_layouts_for_job(state, *job);
  if (!layouts) {
    out = json{{"error", layouts.error().message}}.dump();
  } else {
    const app::PartShapes shapes = app::prepare_part_shapes(state, job->preset, job->instances, job->starts);
    json shown = json::array();
    std::vector<std::size_t> next_copy(layouts->size(), 0);
    for (const geometry::Instance& c : job->instances) {
      const app::PartShape* shape = app::shape_for_instance(shapes, c);
      if (!c.placed || !shape || !shape->footprint) continue;
      const geometry::Part& footprint = *shape->footprint;
      const kernel::P centre = 0.5 * (footprint.bbox.min + footprint.bbox.max);
      const std::size_t at = next_copy.at(c.placed->sheet)++;
      shown.push_back({{"copy", base::uuid_text(c.id)},
                       {"sheet", c.placed->sheet},
                       {"shape", (*layouts)[c.placed->sheet].copies.at(at).shape},
                       {"part", flat_about(kernel::pline_points_within(footprint.outer.pline, 0.001), centre)},
                       {"lead_in", flat_about(shape->lead_in, centre)}});
    }
    out = "{\"sheets\":" + app::forms::write_answer(*layouts) + ",\"copies\":" + shown.dump() + "}";
  }
  out += "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int cut_outlines_command(dev::Args args) {
  if (args.empty() || args[0] != "run") {
    std::fprintf(stderr, "cut-outlines: expected run\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return cut_outlines_run(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cut-outlines: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("cut-outlines",
                    "cut-outlines run [FILE|-]: the recorded layouts of a job's sheets with each copy's footprint",
                    cut_outlines_command);
