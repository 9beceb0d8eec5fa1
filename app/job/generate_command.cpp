/*
 * Turns a generate request into G-code sheet by sheet, and makes a sample program for a machine
 * and preset. generate copies the machine and the open parts into one job, plans the sheets in
 * parallel and then walks their answers in sheet order. Each answer is split: the G-code and its
 * pieces are kept in the state, while the toolpath, issues and figures go into the returned
 * result. The cost comes last, since it reads the finished sheet results. sample_gcode works from
 * its arguments alone, without the state.
 */
#include "app/job/generate_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "app/services/log.hpp"
#include "app/job/sheets.hpp"
#include "app/services/version.hpp"
#include "base/parallel.hpp"
#include "cam/bevel/bevel_traces.hpp"
#include "core/stock/cost_quote.hpp"
#include "core/files/names.hpp"
#include "kernel/pline.hpp"
#include "post/generate.hpp"
#include "post/generate_sample.hpp"
#include "post/generate_inputs.hpp"
#include "post/sheet_offcuts.hpp"

namespace torvane::app {

template <>
struct FormName<forms::GenerateRequest> {
  static std::string name() { return "GenerateRequest"; }
};

namespace {

constexpr std::string_view generate_target = "torvane_app::api";

bool has_open_contour(const geometry::Part& part) {
  return std::any_of(part.issues.begin(), part.issues.end(),
                     [](const geometry::Issue& i) { return i.code == geometry::IssueCode::OpenContour; });
}

// The driver's result for a middle sheet that holds no copy.
post::GeneratedSheet empty_sheet(std::uint32_t index) {
  post::GeneratedSheet s;
  s.blocked = true;
  // The index is widened to 64 bits before 1 is added, so the largest 32-bit index cannot wrap
  // round to "Sheet 0".
  s.issues.push_back(geometry::Issue{geometry::Severity::Error, geometry::IssueCode::Unplaced,
                                     fmt::format("Sheet {} has no parts. Move some onto it, or off the sheets "
                                                 "after it.",
                                                 std::uint64_t{index} + 1),
                                     std::nullopt, std::nullopt, std::nullopt});
  return s;
}

// The copies of sheet `index` that count: placed there, of a known part
// without an open contour; their count and their parts' share of the sheet.
std::pair<std::uint64_t, double> placed_share(const post::GenerateJob& job,
                                              const std::map<base::Uuid, const geometry::Part*>& parts,
                                              std::uint32_t index) {
  std::uint64_t placed = 0;
  double area = 0.0;
  for (const geometry::Instance& c : job.instances) {
    if (!c.placed || c.placed->sheet != index) continue;
    const auto found = parts.find(c.part_id);
    if (found == parts.end() || has_open_contour(*found->second)) continue;
    ++placed;
    area += found->second->area_mm2;
  }
  const double sheet_area = job.sheet.w_mm * job.sheet.l_mm;
  // Two copies of a 50000 mm2 part on a 1000 x 500 mm sheet give 100000 / 500000 = 0.2. A sheet
  // without area gives 0 instead of a division by zero.
  return {placed, sheet_area > 0.0 ? area / sheet_area : 0.0};
}

// One blocked sheet leaves the whole job without a cost, rather than with a sum over the other
// sheets. Otherwise each sheet adds one use, made of its estimated time and the area its layout
// takes.
std::optional<core::CostQuote> job_cost(const AppInner& inner, const post::GenerateJob& job,
                                        std::span<const forms::SheetResult> sheets) {
  if (std::any_of(sheets.begin(), sheets.end(), [](const forms::SheetResult& s) { return s.blocked; })) {
    return std::nullopt;
  }
  const std::vector<std::vector<kernel::P>> earlier = kernel::outlines_from_flat_coords(job.sheet.cut);
  const double width = core::preset_cut_width_mm(job.preset);
  const kernel::Rect sheet = post::sheet_rect(job.sheet);
  std::vector<core::SheetUse> uses;
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    // The earlier cuts count against the first sheet only; every later sheet gets an empty list,
    // as a sheet with nothing cut from it yet.
    const std::span<const std::vector<kernel::P>> cuts =
        k == 0 ? std::span<const std::vector<kernel::P>>(earlier) : std::span<const std::vector<kernel::P>>();
    uses.push_back({sheets[k].toolpath.stats.est_time_s,
                    post::layout_area_for_cost(sheets[k].toolpath.ops, width, sheet, cuts,
                                               job.machine.recut_clearance_mm)});
  }
  return core::estimate_job_cost(inner.costs, job.preset.material, job.preset.thickness_mm, uses);
}

// How many cores this process may run on.
std::size_t usable_cores() { return base::usable_cpus(); }

}  // namespace

// Counts a last line that has no line break: "a\nb" and "a\nb\n" both give 2, and empty text gives
// 0.
std::uint64_t gcode_line_count(std::string_view gcode) {
  if (gcode.empty()) return 0;
  const auto breaks = static_cast<std::uint64_t>(std::count(gcode.begin(), gcode.end(), '\n'));
  return gcode.back() == '\n' ? breaks : breaks + 1;
}

// Gives one flat list per tilted cut, x and y in turn, so a trace of 3 points becomes 6 numbers.
// Laser and mill presets, and machines without a bevel head, give no traces.
std::vector<std::vector<double>> sheet_bevel_traces(const core::ProcessPreset& preset,
                                                    const core::MachineProfile& machine,
                                                    std::span<const cam::ToolpathOp> ops) {
  std::vector<std::vector<double>> out;
  const std::optional<core::BevelHead>& head = machine.post.bevel;
  if (preset.process == core::Process::Laser || preset.process == core::Process::Mill || !head) return out;
  const cam::BevelSetup setup = cam::bevel_setup_for_head(preset, *head);
  for (const std::vector<kernel::P>& trace : cam::tilted_cut_bottom_paths(ops, kernel::P{0.0, 0.0}, setup)) {
    std::vector<double>& flat = out.emplace_back();
    flat.reserve(2 * trace.size());
    for (const kernel::P& q : trace) {
      flat.push_back(q.x);
      flat.push_back(q.y);
    }
  }
  return out;
}

expected<forms::GenerateResult, AppError> generate(AppState& state, forms::GenerateRequest req) {
  const auto started = std::chrono::steady_clock::now();
  // Runs before the lock is taken, so a refused preset never waits for the state.
  auto preset = post::preset_for_measured_stock(req.preset, req.thickness_mm);
  if (!preset) return unexpected(app_error_from_generate_error(std::move(preset.error())));

  // Held until the function returns: the machine, parts and costs read here and the G-code stored
  // at the end belong to one unchanged state. Other callers that need this lock wait while the
  // sheets are planned.
  LockedInner inner = lock_inner(state);
  if (auto set_up = check_machine_set_up(*inner); !set_up) return unexpected(std::move(set_up.error()));
  post::GenerateJob job;
  job.name = req.name;
  job.preset = std::move(*preset);
  job.machine = core::clone_machine_profile(*inner->machine);
  job.sheet = req.sheet;
  job.starts = req.starts;
  job.version = std::string(app_version());
  // The set makes each part enter the job once however many copies use it, in id order rather than
  // request order. It has to be filled before req.instances is moved into the job.
  std::set<base::Uuid> part_ids;
  for (const geometry::Instance& c : req.instances) part_ids.insert(c.part_id);
  for (const base::Uuid& id : part_ids) {
    const auto found = inner->parts.find(id);
    // A part that is no longer open is passed over here without an error; placed_share later
    // leaves its copies out of the count.
    if (found != inner->parts.end()) job.parts.push_back(found->second);
  }
  job.instances = std::move(req.instances);
  // These pointers lead into job.parts, so that vector must not grow or be moved from while the
  // map is in use.
  std::map<base::Uuid, const geometry::Part*> parts;
  for (const geometry::Part& p : job.parts) parts.emplace(p.id, &p);

  auto counted = sheet_count(job.instances);
  if (!counted) return unexpected(std::move(counted.error()));
  // A count of 0 becomes 1, so at least one sheet is planned and generate_sheet can give its own
  // error for a job without parts.
  const std::uint32_t count = std::max<std::uint32_t>(*counted, 1);
  const std::string file_name = core::gcode_file_name(job.name, job.preset.id, job.machine.post.file_extension);
  const std::optional<post::MillLimits> limits = post::mill_depth_setup(job.preset, job.machine);

  forms::GenerateResult result;
  std::vector<std::optional<GeneratedSheet>> kept;
  job.sheet_count = count;
  // The sheets are planned side by side, each from its own copy of the job;
  // their answers are taken in order below.
  std::vector<std::optional<expected<post::GeneratedSheet, core::GenerateError>>> drivens(count);
  // Asks for no more workers than there are sheets or usable cores: with 8 cores, 3 sheets ask for
  // 3 and 20 sheets for 8. Each worker writes only its own slot of a vector already at full size,
  // so the slots need no lock.
  const auto planned = base::parallel_for(0, count, std::min<std::size_t>(count, usable_cores()), [&](std::size_t i) {
    // The sheet index is a field of the job, so workers sharing one job would overwrite each
    // other's index.
    post::GenerateJob own = job;
    own.sheet_index = static_cast<std::uint32_t>(i);
    drivens[i] = post::generate_sheet(own, req.offcuts, req.rest);
  });
  // Must return before the loop below, which dereferences every slot and relies on the run having
  // filled them.
  if (!planned) return unexpected(new_app_error(planned.error().message, ErrorKind::Internal));
  for (std::uint32_t i = 0; i < count; ++i) {
    job.sheet_index = i;
    const std::string sheet_file = core::sheet_numbered_file_name(file_name, i, count);
    auto& driven = *drivens[i];
    post::GeneratedSheet sheet;
    if (driven) {
      sheet = std::move(*driven);
    } else if (driven.error().is<core::GenerateError::NoParts>() && count > 1) {
      // With copies on sheets 0 and 2 only, sheet 1 becomes a blocked result and the others still
      // go through. A job of a single sheet without parts fails as a whole instead.
      sheet = empty_sheet(i);
    } else {
      // One sheet's error ends the request. Nothing has been stored yet, so the G-code kept from
      // the previous run stays in place.
      return unexpected(app_error_from_generate_error(std::move(driven.error())));
    }
    const auto [placed, utilization] = placed_share(job, parts, i);
    for (const geometry::Issue& issue : sheet.issues) {
      if (issue.severity == geometry::Severity::Error &&
          (issue.code == geometry::IssueCode::OutsideBed || issue.code == geometry::IssueCode::InvalidGcode)) {
        log_warn(generate_target, fmt::format("G-code held back: {}", issue.message),
                 {{"sheet", std::uint64_t{i} + 1}});
      }
    }
    if (sheet.gcode) {
      // The G-code is copied, not moved, because the line count below still reads it.
      GeneratedSheet entry{limits, *sheet.gcode, sheet_file, {}};
      // Offcuts are kept with the G-code only when the request asked for them, whereas the result
      // carries the sheet's offcuts either way, with offcuts_cut telling the two cases apart.
      if (req.offcuts) entry.pieces = sheet.offcuts;
      if (sheet.rest) entry.pieces.push_back(*sheet.rest);
      kept.emplace_back(std::move(entry));
    } else {
      // A sheet without G-code still takes a place, so that index i means the same sheet in the
      // kept list and in the result.
      kept.emplace_back(std::nullopt);
    }
    forms::SheetResult out;
    out.blocked = sheet.blocked;
    out.gcode_ready = sheet.gcode.has_value();
    out.file_name = sheet_file;
    out.line_count = sheet.gcode ? gcode_line_count(*sheet.gcode) : 0;
    out.utilization = utilization;
    out.placed = placed;
    out.issues = std::move(sheet.issues);
    // Has to come before the next statement, which moves the toolpath and its ops away.
    out.bevel_traces = sheet_bevel_traces(job.preset, job.machine, sheet.toolpath.ops);
    out.toolpath = std::move(sheet.toolpath);
    out.op_seconds = std::move(sheet.op_seconds);
    out.offcuts = std::move(sheet.offcuts);
    out.offcuts_cut = req.offcuts;
    out.rest = std::move(sheet.rest);
    out.rest_looked = sheet.rest_looked;
    result.sheets.push_back(std::move(out));
  }
  // Replaces the whole earlier list at once, after every sheet has been answered.
  inner->generated = std::move(kept);
  result.cost = job_cost(*inner, job, result.sheets);
  result.file_name = file_name;
  result.hot_folder = job.machine.hot_folder;

  std::uint64_t placed = 0, blocked = 0, ready = 0;
  for (const forms::SheetResult& s : result.sheets) {
    placed += s.placed;
    blocked += s.blocked ? 1 : 0;
    ready += s.gcode_ready ? 1 : 0;
  }
  // The time starts at the function's entry, so it includes any wait for the lock.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log_info(generate_target, fmt::format("Generated {}", file_name),
           {{"sheets", std::uint64_t{result.sheets.size()}},
            {"placed", placed},
            {"blocked", blocked},
            {"ready", ready},
            {"ms", static_cast<std::int64_t>(ms.count())}});
  return result;
}

// A refusal becomes a problem text beside empty G-code, not a failed call. A run that succeeds can
// return both G-code and problems; issues below error severity are dropped.
forms::GcodeSample sample_gcode(core::MachineProfile machine, core::ProcessPreset preset) {
  forms::GcodeSample sample;
  auto run = post::generate_sample_gcode(machine, preset, app_version());
  if (!run) {
    sample.problems.push_back(core::fmt_generate_error(run.error()));
    return sample;
  }
  sample.gcode = std::move(run->gcode);
  for (const geometry::Issue& issue : run->issues)
    if (issue.severity == geometry::Severity::Error) sample.problems.push_back(issue.message);
  return sample;
}

namespace {

constexpr std::array<CommandRow, 2> generate_rows = {
    command_row<&generate, GivenState, Arg<"req", forms::GenerateRequest>>("generate", Runs::task),
    command_row<&sample_gcode, Arg<"machine", core::MachineProfile>, Arg<"preset", core::ProcessPreset>>(
        "sample_gcode", Runs::task),
};

}  // namespace

std::span<const CommandRow> generate_commands() { return generate_rows; }

}  // namespace torvane::app
