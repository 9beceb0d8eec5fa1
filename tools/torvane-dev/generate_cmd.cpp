// torvane-dev generate: runs the generate driver on one sheet of a job given
// as JSON and prints the program with its toolpath, statistics and issues,
// so that an external check can run the program through an interpreter.
//   generate run [FILE|-]
// Input: {"name", "machine": MachineProfile, "preset": ProcessPreset,
// "parts": [Part] (box and area are worked out again), "instances":
// [Instance], "sheet": Sheet, "starts": [StartPoint], "sheet_index",
// "sheet_count", "offcuts", "rest"} (the last five optional); with
// "sample": true only the machine and preset are read, for the sample job.
// Output: {"error": text} when the driver fails, else {"gcode": text or
// null, "toolpath": Toolpath, "op_seconds": [..], "issues": [{"code",
// "severity", "message"}], "offcuts": n, "rest": bool, "rest_looked": bool,
// "blocked": bool}.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cam/plan/toolpath_json.hpp"
#include "core/files/job_file.hpp"
#include "core/machine/machine_json.hpp"
#include "core/preset/preset_json.hpp"
#include "geometry/json_part.hpp"
#include "geometry/json_placement.hpp"
#include "post/generate.hpp"
#include "post/generate_sample.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using namespace torvane;

template <class T>
T generate_read(const json& value, const char* what) {
  auto r = base::json::read_value<T>(value);
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
  return std::move(*r);
}

void generate_print(const torvane::expected<post::GeneratedSheet, core::GenerateError>& r) {
  json out;
  if (!r) {
    out = {{"error", core::fmt_generate_error(r.error())}};
  } else {
    const auto toolpath = base::json::write_value(r->toolpath);
    if (!toolpath) throw std::runtime_error(toolpath.error().message);
    json issues = json::array();
    for (const geometry::Issue& i : r->issues)
      issues.push_back({{"code", std::string(enum_names(i.code)[static_cast<std::size_t>(i.code)])},
                        {"severity", i.severity == geometry::Severity::Error ? "Error" : "Warning"},
                        {"message", i.message}});
    out = {{"gcode", r->gcode ? json(*r->gcode) : json(nullptr)},
           {"toolpath", *toolpath},
           {"op_seconds", r->op_seconds},
           {"issues", issues},
           {"offcuts", r->offcuts.size()},
           {"rest", r->rest.has_value()},
           {"rest_looked", r->rest_looked},
           {"blocked", r->blocked}};
  }
  const std::string text = out.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int generate_run(const json& in) {
  post::GenerateJob job;
  job.name = in.value("name", std::string("job"));
  auto machine = core::deserialize_machine_profile_from_value(in.at("machine"));
  if (!machine) throw std::runtime_error("machine: " + machine.error().message);
  job.machine = std::move(*machine);
  job.preset = generate_read<core::ProcessPreset>(in.at("preset"), "preset");
  if (in.value("sample", false)) {
    generate_print(post::generate_sample_gcode(job.machine, job.preset, TORVANE_VERSION));
    return 0;
  }
  std::vector<geometry::Part> parts;
  for (const json& p : in.at("parts")) parts.push_back(generate_read<geometry::Part>(p, "part"));
  job.parts = core::convert_loaded_parts(std::move(parts));
  for (const json& c : in.at("instances")) job.instances.push_back(generate_read<geometry::Instance>(c, "instance"));
  job.sheet = generate_read<geometry::Sheet>(in.at("sheet"), "sheet");
  if (in.contains("starts")) {
    for (const json& s : in.at("starts")) job.starts.push_back(generate_read<core::StartPoint>(s, "start"));
  }
  job.sheet_index = in.value("sheet_index", 0u);
  job.sheet_count = in.value("sheet_count", 1u);
  job.version = TORVANE_VERSION;
  generate_print(post::generate_sheet(job, in.value("offcuts", false), in.value("rest", false)));
  return 0;
}

int generate_command(dev::Args args) {
  if (args.empty() || args[0] != "run") {
    std::fprintf(stderr, "generate: expected run\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return generate_run(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generate: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("generate", "generate run [FILE|-]: the generate driver's program of one sheet as JSON",
                    generate_command);
