// torvane-dev check-gcode PROGRAM --machine MACHINE.json [--preset PRESET.json]
//   [--job JOB.json] [--thickness MM] [--cut-past MM] [--clearance MM]
// Runs the G-code safety checker on PROGRAM for the machine's post and bed
// and prints each issue as compact JSON, one per line. A Mill machine is
// checked against its stock: the flags, else the preset's thickness and mill
// breakthrough and the post's safe height. With a preset, a cut faster than
// its feed by more than 20 %, a torch cut too slow for it and a pierce dwell
// shorter than its pierce delay are errors too; with a job's values (the
// JSON form of PostJobInfo), so is a post line written with other values,
// and the header and the lines round each pierce and torch-off are held in
// their order. Exit 0 without an Error, 1
// with one, 2 for bad arguments or a file that can't be read.
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>

#include "base/json/record.hpp"
#include "core/machine/machine_json.hpp"
#include "core/preset/preset_json.hpp"
#include "geometry/json_part_members.hpp"
#include "core/post/post_job_json.hpp"
#include "post/gcode_check.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

constexpr const char* usage_text =
    "usage: torvane-dev check-gcode PROGRAM --machine MACHINE.json [--preset PRESET.json] [--job JOB.json] "
    "[--thickness MM] [--cut-past MM] [--clearance MM]\n";

int usage() {
  std::cerr << usage_text;
  return 2;
}

std::optional<double> number(const std::string& text) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

int check_gcode_command(Args args) {
  std::optional<std::string> program_path, machine_path, preset_path, job_path;
  std::optional<double> thickness, cut_past, clearance;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    auto take_number = [&](std::optional<double>& out) {
      if (!has_value || out) return false;
      out = number(args[++i]);
      return out.has_value();
    };
    if (a == "--machine" || a == "--preset" || a == "--job") {
      auto& slot = a == "--machine" ? machine_path : a == "--preset" ? preset_path : job_path;
      if (!has_value || slot) return usage();
      slot = args[++i];
    } else if (a == "--thickness") {
      if (!take_number(thickness)) return usage();
    } else if (a == "--cut-past") {
      if (!take_number(cut_past)) return usage();
    } else if (a == "--clearance") {
      if (!take_number(clearance)) return usage();
    } else if (a.starts_with("--") || program_path) {
      return usage();
    } else {
      program_path = a;
    }
  }
  if (!program_path || !machine_path) return usage();

  std::string program, machine_text;
  if (!read_input(*program_path, program) || !read_input(*machine_path, machine_text)) return 2;
  auto machine = core::load_machine_profile_text(machine_text);
  if (!machine) {
    std::cerr << *machine_path << ": " << core::fmt_settings_load_error(machine.error()) << "\n";
    return 2;
  }
  std::optional<core::ProcessPreset> preset;
  if (preset_path) {
    std::string preset_text;
    if (!read_input(*preset_path, preset_text)) return 2;
    auto loaded = core::load_preset_text(preset_text);
    if (!loaded) {
      std::cerr << *preset_path << ": " << core::fmt_settings_load_error(loaded.error()) << "\n";
      return 2;
    }
    preset = std::move(*loaded);
  }

  std::optional<post::MillLimits> mill;
  if (machine->process == core::Process::Mill) {
    if (!thickness && preset) thickness = preset->thickness_mm;
    if (!cut_past && preset && preset->mill) cut_past = preset->mill->breakthrough_mm;
    if (!clearance) clearance = machine->post.safe_height_mm;
    if (!thickness || !cut_past) {
      std::cerr << "a Mill machine needs the stock thickness and the cut past (flags or a Mill preset)\n";
      return usage();
    }
    mill = post::MillLimits{*thickness, *cut_past, *clearance};
  } else if (thickness || cut_past || clearance) {
    std::cerr << "--thickness, --cut-past and --clearance are for Mill machines only\n";
    return usage();
  }

  post::JobLimits limits = preset ? post::job_limits(*preset, *machine) : post::JobLimits{};
  if (job_path) {
    // The job's values: the post's own lines are held to them.
    std::string job_text;
    if (!read_input(*job_path, job_text)) return 2;
    auto job = base::json::read_text<core::PostJobInfo>(job_text);
    if (!job) {
      std::cerr << *job_path << ": " << job.error().message << "\n";
      return 2;
    }
    limits.info = std::move(*job);
  }
  const kernel::Rect bed{{0.0, 0.0}, {machine->bed_mm.x, machine->bed_mm.y}};
  const auto issues = post::check_gcode(program, bed, machine->post, mill, limits);
  bool error = false;
  for (const geometry::Issue& issue : issues) {
    auto text = base::json::write_text(issue, base::json::Style::compact);
    if (!text) {
      std::cerr << text.error().message << "\n";
      return 2;
    }
    std::cout << *text << "\n";
    error = error || issue.severity == geometry::Severity::Error;
  }
  return error ? 1 : 0;
}

TORVANE_DEV_COMMAND("check-gcode",
                    "check-gcode PROGRAM --machine MACHINE.json [--preset PRESET.json] [--thickness MM] "
                    "[--cut-past MM] [--clearance MM]",
                    check_gcode_command);

}  // namespace
}  // namespace torvane::dev
