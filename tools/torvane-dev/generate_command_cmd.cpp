// torvane-dev generate-command: runs the program's generate command on a job
// given as JSON, with the machine in use and the job's parts open in a fresh
// state, and prints the programs it kept for the output commands.
//   generate-command run [FILE|-]
// Input: {"machine": MachineProfile, "parts": [Part] (box and area worked
// out again), "req": GenerateRequest}.
// Output: {"error": text} when the command fails, else {"sheets": n,
// "file_name": text, "programs": [{"file_name", "gcode"} or null per sheet],
// "blocked": [{"sheet": index, "issues": [{"code", "severity", "message"}]}
// per sheet that got no program]}. Exit 1 when the command fails or any
// sheet got no program, so that a caller never reads a blocked sheet as done.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/job/generate_command.hpp"
#include "core/files/job_file.hpp"
#include "core/machine/machine_json.hpp"
#include "geometry/json_part.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using namespace torvane;

int generate_command_run(const json& in) {
  auto machine = core::deserialize_machine_profile_from_value(in.at("machine"));
  if (!machine) throw std::runtime_error("machine: " + machine.error().message);
  std::vector<geometry::Part> parts;
  for (const json& p : in.at("parts")) {
    auto part = geometry::deserialize_part_from_value(p);
    if (!part) throw std::runtime_error("part: " + part.error().message);
    parts.push_back(std::move(*part));
  }
  auto req = base::json::read_value<app::forms::GenerateRequest>(in.at("req"));
  if (!req) throw std::runtime_error("req: " + req.error().message);
  app::AppState state;
  {
    auto inner = app::lock_inner(state);
    inner->machine = std::move(*machine);
    for (geometry::Part& p : core::convert_loaded_parts(std::move(parts))) inner->parts[p.id] = std::move(p);
  }
  auto result = app::generate(state, std::move(*req));
  json out;
  bool failed = false;
  if (!result) {
    out = {{"error", result.error().message}};
    failed = true;
  } else {
    json programs = json::array();
    for (const auto& kept : app::lock_inner(state)->generated) {
      programs.push_back(kept ? json{{"file_name", kept->file_name}, {"gcode", kept->gcode}} : json(nullptr));
    }
    json blocked = json::array();
    for (std::size_t i = 0; i < result->sheets.size(); ++i) {
      const app::forms::SheetResult& sheet = result->sheets[i];
      if (sheet.gcode_ready) continue;
      json issues = json::array();
      for (const geometry::Issue& issue : sheet.issues) {
        issues.push_back({{"code", std::string(enum_names(issue.code)[static_cast<std::size_t>(issue.code)])},
                          {"severity", issue.severity == geometry::Severity::Error ? "Error" : "Warning"},
                          {"message", issue.message}});
      }
      blocked.push_back({{"sheet", i}, {"issues", issues}});
    }
    failed = !blocked.empty();
    out = {{"sheets", result->sheets.size()},
           {"file_name", result->file_name},
           {"programs", programs},
           {"blocked", blocked}};
  }
  const std::string text = out.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return failed ? 1 : 0;
}

int generate_command_command(dev::Args args) {
  if (args.empty() || args[0] != "run") {
    std::fprintf(stderr, "generate-command: expected run\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return generate_command_run(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generate-command: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("generate-command",
                    "generate-command run [FILE|-]: the generate command's programs of a job as JSON",
                    generate_command_command);
