// torvane-dev emit-gcode TOOLPATH.json --machine MACHINE.json --job JOB.json
// Writes the G-code program of a toolpath (its JSON form) for the machine's
// post and a job's values (the JSON form of PostJobInfo) to stdout. Exit 0
// with the program, 1 with the writer's error on stderr, 2 for bad arguments
// or a file that can't be read.
#include <iostream>
#include <optional>
#include <string>

#include "cam/plan/toolpath_json.hpp"
#include "core/machine/machine_json.hpp"
#include "core/post/post_job_json.hpp"
#include "post/gcode_emit.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int emit_usage() {
  std::cerr << "usage: torvane-dev emit-gcode TOOLPATH.json --machine MACHINE.json --job JOB.json\n";
  return 2;
}

int emit_gcode_command(Args args) {
  std::optional<std::string> toolpath_path, machine_path, job_path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--machine" || a == "--job") {
      auto& slot = a == "--machine" ? machine_path : job_path;
      if (i + 1 >= args.size() || slot) return emit_usage();
      slot = args[++i];
    } else if (a.starts_with("--") || toolpath_path) {
      return emit_usage();
    } else {
      toolpath_path = a;
    }
  }
  if (!toolpath_path || !machine_path || !job_path) return emit_usage();
  std::string toolpath_text, machine_text, job_text;
  if (!read_input(*toolpath_path, toolpath_text) || !read_input(*machine_path, machine_text) ||
      !read_input(*job_path, job_text)) {
    return 2;
  }
  auto machine = core::load_machine_profile_text(machine_text);
  if (!machine) {
    std::cerr << *machine_path << ": " << core::fmt_settings_load_error(machine.error()) << "\n";
    return 2;
  }
  auto toolpath = base::json::read_text<cam::Toolpath>(toolpath_text);
  if (!toolpath) {
    std::cerr << *toolpath_path << ": " << toolpath.error().message << "\n";
    return 2;
  }
  auto job = base::json::read_text<core::PostJobInfo>(job_text);
  if (!job) {
    std::cerr << *job_path << ": " << job.error().message << "\n";
    return 2;
  }
  auto program = post::emit_sheet_gcode(machine->post, *toolpath, *job);
  if (!program) {
    std::cerr << post::fmt_emit_error(program.error()) << "\n";
    return 1;
  }
  std::cout << *program;
  return 0;
}

TORVANE_DEV_COMMAND("emit-gcode", "emit-gcode TOOLPATH.json --machine MACHINE.json --job JOB.json",
                    emit_gcode_command);

}  // namespace
}  // namespace torvane::dev
