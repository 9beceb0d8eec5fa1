// torvane-dev road: one job down the main road through the program's own
// command table, with the JSON arguments the page sends: the machine saved,
// the drawings imported, every part's copies arranged on sheets of the given
// size, the sheets generated and their G-code saved into DIR.
//   road DRAWING... --machine ID|FILE --preset ID|FILE --sheet WIDTHxHEIGHT
//        [--copies N] [--seconds S] [--steps N] --out DIR
// With --steps the arrange is a run measured in work instead of time (the
// nester's step budget; the same layout on every run and every machine),
// through the arrange command's own task with that budget set; the seconds
// then only scale the nester's rules.
// The data folder is $TORVANE_DATA_DIR, else a fresh temporary one; the
// machine is saved there as the machine in use. A machine ID names one of the
// built-in library (a bed travel it leaves unset is the sheet's size), a
// preset ID one in the data folder.
// Prints one JSON object: per drawing its parts and notices; the placed and
// unplaced copies and the sheet count; per sheet its density (placed part
// area over sheet area), G-code file, line count, cut length, pierces,
// issues and placed copies (outline, holes and marks as [x, y, bulge] in
// sheet mm); the seconds of each step; on a failure "error" {step, kind,
// message}. Exit 0 when every step succeeded and no sheet has an Error issue,
// 1 otherwise, 2 for bad arguments. DIR is written only by the last step.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "app/job/arrange.hpp"
#include "app/services/state.hpp"
#include "base/files.hpp"
#include "base/uuid.hpp"
#include "core/machine/machine_json.hpp"
#include "core/machine/machine_library.hpp"
#include "core/preset/preset_json.hpp"
#include "geometry/place.hpp"
#include "nest/race/arrange.hpp"
#include "shell/call.hpp"
#include "shell/events.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using namespace torvane;
namespace fs = std::filesystem;

struct RoadArgs {
  std::vector<std::string> drawings;
  std::string machine, preset, out;
  double w_mm = 0, l_mm = 0;
  std::uint32_t copies = 1;
  std::uint32_t seconds = 10;
  std::uint32_t steps = 0;
};

bool road_whole_number(const std::string& text, std::uint32_t& out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = static_cast<std::uint32_t>(std::stoul(text));
  return true;
}

std::optional<RoadArgs> road_read_args(dev::Args args) {
  RoadArgs r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--machine" && has_value) {
      r.machine = args[++i];
    } else if (a == "--preset" && has_value) {
      r.preset = args[++i];
    } else if (a == "--out" && has_value) {
      r.out = args[++i];
    } else if (a == "--sheet" && has_value) {
      const std::string& s = args[++i];
      const std::size_t x = s.find('x');
      try {
        std::size_t used = 0;
        r.w_mm = std::stod(s.substr(0, x), &used);
        if (x == std::string::npos || used != x) return std::nullopt;
        r.l_mm = std::stod(s.substr(x + 1), &used);
        if (used != s.size() - x - 1) return std::nullopt;
      } catch (const std::exception&) {
        return std::nullopt;
      }
      if (!(r.w_mm > 0 && r.l_mm > 0 && r.w_mm < 1e6 && r.l_mm < 1e6)) return std::nullopt;
    } else if (a == "--copies" && has_value) {
      if (!road_whole_number(args[++i], r.copies) || r.copies == 0 || r.copies > 10000) return std::nullopt;
    } else if (a == "--seconds" && has_value) {
      if (!road_whole_number(args[++i], r.seconds) || r.seconds == 0 || r.seconds > 600) return std::nullopt;
    } else if (a == "--steps" && has_value) {
      if (!road_whole_number(args[++i], r.steps) || r.steps == 0) return std::nullopt;
    } else if (a.starts_with("--")) {
      return std::nullopt;
    } else {
      r.drawings.push_back(a);
    }
  }
  if (r.drawings.empty() || r.machine.empty() || r.preset.empty() || r.out.empty() || r.w_mm == 0)
    return std::nullopt;
  return r;
}

// A command's answer: the JSON it resolved with, or its app error.
struct RoadAnswer {
  std::optional<json> value;
  std::string kind, message;
};

// One call through the program's command handler, as the page server hands
// it over; progress channel 1 is the page's. With `first_event_s`, the
// seconds from the call to its first event (a progress message), when one came.
RoadAnswer road_call(app::AppContext& context, const std::string& name, const json& args,
                     std::optional<double>* first_event_s = nullptr) {
  auto events = std::make_shared<shell::EventLog>();
  auto state = std::make_shared<shell::CallState>(events);
  shell::Call call{name, args.dump(), shell::Responder(state, name), state};
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::jthread> watch;
  if (first_event_s)
    watch.emplace([events, start, first_event_s] {
      if (!events->wait_after(0, start + std::chrono::hours(1)).empty() && !events->closed())
        *first_event_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  // The watcher ends with the log closed, whether an event came or not.
  struct CloseLog {
    std::shared_ptr<shell::EventLog> events;
    ~CloseLog() { events->close(); }
  } const close_log{events};
  if (!app::dispatch_app_command(context, std::move(call))) return {std::nullopt, "missing", "Command " + name + " not found"};
  auto answer = state->wait(std::chrono::steady_clock::now() + std::chrono::hours(1));
  if (!answer) return {std::nullopt, "internal", "Command " + name + " gave no answer"};
  const json body = json::parse(answer->body, nullptr, false);
  if (answer->status == 200 && !body.is_discarded()) return {body, "", ""};
  if (body.is_object() && body.contains("message")) return {std::nullopt, body.value("kind", ""), body.value("message", "")};
  if (body.is_string()) return {std::nullopt, "invalid", body.get<std::string>()};
  return {std::nullopt, "internal", answer->body};
}

// The arrange command's task on the request with the nester's step budget
// set, answered as the command answers.
RoadAnswer road_arrange_by_steps(app::AppState& state, const json& req, std::uint32_t steps) {
  auto parsed = base::json::read_text<app::forms::ArrangeRequest>(req.dump());
  if (!parsed) return {std::nullopt, "invalid", "The arrange request can't be read."};
  const app::ArrangeNester nester = [steps](std::uint64_t seed, nest::NestInput input,
                                            const nest::ArrangeProgressCallback& progress,
                                            const std::atomic<bool>& cancel) {
    input.steps = steps;
    return nest::arrange_parts(seed, std::move(input), progress, cancel);
  };
  auto result = app::arrange_task(state, std::move(*parsed), {}, nester);
  if (!result) return {std::nullopt, "arrange", result.error().message};
  return {json::parse(app::serialize_arrange_result(*result)), "", ""};
}

json road_vertices(const kernel::Pline& pl) {
  json out = json::array();
  for (const kernel::PlineVertex& v : pl.vertices) out.push_back({v.x, v.y, v.bulge});
  return out;
}

std::optional<std::string> road_file_text(const std::string& path) {
  auto read = base::read_file(path);
  if (!read) return std::nullopt;
  return std::move(*read);
}

template <class T>
json road_record_json(const T& value) {
  return json::parse(base::json::write_text(value, base::json::Style::compact).value());
}

// The machine: a profile file, or a built-in profile by its id.
std::optional<json> road_machine_json(const std::string& arg, std::string& why) {
  if (fs::is_regular_file(arg)) {
    const std::optional<std::string> text = road_file_text(arg);
    if (text) {
      if (auto machine = core::load_machine_profile_text(*text)) return road_record_json(*machine);
    }
    why = "The machine file " + arg + " can't be read as a machine profile.";
    return std::nullopt;
  }
  for (const auto& load : core::load_builtin_machine_profiles()) {
    if (load.file_name == arg + ".json" && load.result) return road_record_json(*load.result);
  }
  why = "Torvane has no built-in machine " + arg + ".";
  return std::nullopt;
}

std::optional<json> road_preset_json(const std::string& arg, app::AppState& state, std::string& why) {
  if (fs::is_regular_file(arg)) {
    const std::optional<std::string> text = road_file_text(arg);
    if (text) {
      if (auto preset = base::json::read_text<core::ProcessPreset>(*text)) return road_record_json(*preset);
    }
    why = "The preset file " + arg + " can't be read as a preset.";
    return std::nullopt;
  }
  auto inner = app::lock_inner(state);
  for (const core::ProcessPreset& p : inner->presets)
    if (p.id == arg) return road_record_json(p);
  why = "The data folder has no preset " + arg + ".";
  return std::nullopt;
}

double road_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident memory so far in MiB (its high-water mark);
// none where the system does not tell it.
std::optional<double> road_peak_mib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return std::nullopt;
  std::optional<double> out;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (unsigned long kib = 0; std::sscanf(line, "VmHWM: %lu kB", &kib) == 1) out = static_cast<double>(kib) / 1024.0;
  std::fclose(f);
  return out;
}

int road(dev::Args args) {
  const std::optional<RoadArgs> road_args = road_read_args(args);
  if (!road_args) {
    std::fprintf(stderr,
                 "usage: torvane-dev road DRAWING... --machine ID|FILE --preset ID|FILE --sheet WIDTHxHEIGHT "
                 "[--copies N] [--seconds S] [--steps N] --out DIR\n");
    return 2;
  }
  const RoadArgs& r = *road_args;
  json out = json::object();
  json steps = json::object();
  const auto finish = [&](int code) {
    out["steps"] = steps;
    std::printf("%s\n", out.dump().c_str());
    return code;
  };
  const auto fail = [&](std::string step, std::string kind, std::string message) {
    out["error"] = {{"step", std::move(step)}, {"kind", std::move(kind)}, {"message", std::move(message)}};
    return finish(1);
  };

  fs::path data_dir, scratch;
  if (const char* env = std::getenv("TORVANE_DATA_DIR"); env && *env) {
    data_dir = env;
  }
  std::string pattern = (fs::temp_directory_path() / "torvane-road-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("setup", "io", "Torvane couldn't make a temporary folder.");
  scratch = pattern;
  if (data_dir.empty()) data_dir = scratch / "data";
  fs::create_directories(data_dir);
  fs::create_directories(scratch / "logs");
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } cleanup{scratch};

  app::AppContext context;
  context.state.store(app::load_app_state(data_dir, scratch / "logs"));
  app::AppState& state = *context.app_state();

  // The machine the page's setup saves, then the preset the requests carry.
  std::string why;
  std::optional<json> machine = road_machine_json(r.machine, why);
  if (!machine) return fail("machine", "not_found", why);
  // The library's profiles leave the bed's travel for the user to enter: a
  // travel not set is taken as the sheet's size.
  json& bed = (*machine)["bed_mm"];
  if (!(bed.value("x", 0.0) > 0)) bed["x"] = r.w_mm;
  if (!(bed.value("y", 0.0) > 0)) bed["y"] = r.l_mm;
  auto start = std::chrono::steady_clock::now();
  if (RoadAnswer saved = road_call(context, "save_machine", {{"machine", *machine}}); !saved.value)
    return fail("machine", saved.kind, saved.message);
  steps["machine_s"] = road_seconds_since(start);
  const std::optional<json> preset = road_preset_json(r.preset, state, why);
  if (!preset) return fail("preset", "not_found", why);

  start = std::chrono::steady_clock::now();
  json paths = json::array();
  for (const std::string& d : r.drawings) paths.push_back(fs::absolute(d).string());
  RoadAnswer imported = road_call(context, "import_files", {{"paths", paths}});
  if (!imported.value) return fail("import", imported.kind, imported.message);
  json drawings = json::array();
  std::vector<std::string> part_ids;
  std::map<std::string, double> part_area;
  for (std::size_t i = 0; i < imported.value->size(); ++i) {
    json outcome = (*imported.value)[i];
    if (outcome.value("kind", "") == "needs_choice") {
      // No one to ask: the import settles the units itself.
      RoadAnswer resolved = road_call(context, "resolve_import",
                                     {{"pending_id", outcome["pending_id"]}, {"units", nullptr}, {"accept", true}});
      if (!resolved.value) return fail("import", resolved.kind, resolved.message);
      outcome = *resolved.value;
    }
    if (outcome.value("kind", "") != "imported") {
      out["drawings"] = drawings;
      return fail("import", "io", outcome.value("message", outcome.dump()));
    }
    json parts = json::array();
    for (const json& p : outcome["parts"]) {
      parts.push_back({{"id", p["id"]}, {"name", p["name"]}, {"area_mm2", p["area_mm2"]}, {"issues", p["issues"]}});
      part_ids.push_back(p["id"].get<std::string>());
      part_area[part_ids.back()] = p["area_mm2"].get<double>();
    }
    drawings.push_back({{"file", r.drawings[i]}, {"parts", parts}, {"notices", outcome["notices"]}});
  }
  out["drawings"] = drawings;
  steps["import_s"] = road_seconds_since(start);

  // Every part's copies, none placed yet.
  json instances = json::array();
  for (const std::string& id : part_ids) {
    for (std::uint32_t k = 0; k < r.copies; ++k) {
      instances.push_back({{"id", base::uuid_text(base::fresh_uuid_v4())},
                           {"part_id", id},
                           {"placed", nullptr},
                           {"locked", false},
                           {"mirrored", false}});
    }
  }
  const json sheet = {{"w_mm", r.w_mm}, {"l_mm", r.l_mm}, {"label", nullptr}, {"cut", json::array()}};

  start = std::chrono::steady_clock::now();
  const json arrange_req = {
      {"preset", *preset}, {"sheet", sheet}, {"instances", instances}, {"options", {{"seconds", r.seconds}}}};
  std::optional<double> first_progress_s;
  RoadAnswer arranged = r.steps > 0 ? road_arrange_by_steps(state, arrange_req, r.steps)
                                    : road_call(context, "arrange", {{"req", arrange_req}, {"on_progress", 1}},
                                                &first_progress_s);
  if (!arranged.value) return fail("arrange", arranged.kind, arranged.message);
  steps["arrange_s"] = road_seconds_since(start);
  if (first_progress_s) steps["arrange_first_progress_s"] = *first_progress_s;
  // Up to here the peak is the arrange's (the import's is far smaller);
  // the generate after it has its own.
  if (const auto peak = road_peak_mib()) steps["arrange_peak_mib"] = *peak;
  std::map<std::string, json> placed_at;
  for (const json& pair : (*arranged.value)["placements"]) placed_at[pair[0].get<std::string>()] = pair[1];
  std::uint64_t placed = 0;
  std::uint32_t sheet_count = 0;
  json unplaced = json::array();
  for (json& c : instances) {
    const auto found = placed_at.find(c["id"].get<std::string>());
    if (found != placed_at.end() && !found->second.is_null()) {
      c["placed"] = found->second;
      ++placed;
      sheet_count = std::max(sheet_count, found->second["sheet"].get<std::uint32_t>() + 1);
    } else {
      unplaced.push_back(c["id"]);
    }
  }
  out["copies"] = {{"placed", placed}, {"unplaced", unplaced.size()}};
  out["unplaced"] = unplaced;
  out["sheets"] = sheet_count;
  out["arrange"] = {{"utilization", (*arranged.value)["utilization"]}, {"warning", (*arranged.value)["warning"]}};

  start = std::chrono::steady_clock::now();
  RoadAnswer generated = road_call(
      context, "generate",
      {{"req", {{"name", "road"}, {"preset", *preset}, {"sheet", sheet}, {"instances", instances}}}});
  if (!generated.value) return fail("generate", generated.kind, generated.message);
  steps["generate_s"] = road_seconds_since(start);

  // Per sheet: what generate answered, and the placed copies as drawn.
  const json& sheet_answers = (*generated.value)["sheets"];
  json sheets = json::array();
  bool checker_error = false;
  {
    auto inner = app::lock_inner(state);
    for (std::size_t i = 0; i < sheet_answers.size(); ++i) {
      const json& s = sheet_answers[i];
      json copies = json::array();
      double area = 0.0;
      for (const json& c : instances) {
        if (c["placed"].is_null() || c["placed"]["sheet"].get<std::size_t>() != i) continue;
        auto id = base::read_uuid(c["part_id"].get<std::string>());
        const auto part = id ? inner->parts.find(*id) : inner->parts.end();
        if (part == inner->parts.end()) continue;
        const geometry::Placement at{c["placed"]["x_mm"], c["placed"]["y_mm"], c["placed"]["rotation_deg"],
                                     c["mirrored"].get<bool>(), static_cast<std::uint32_t>(i)};
        const kernel::P ref = geometry::part_reference_point(part->second);
        json holes = json::array(), marks = json::array();
        for (const geometry::Contour& h : part->second.holes)
          holes.push_back(road_vertices(geometry::place_polyline(at, ref, h.pline)));
        for (const auto& m : part->second.marks) marks.push_back(road_vertices(geometry::place_polyline(at, ref, m.pline)));
        copies.push_back({{"instance", c["id"]},
                          {"part", c["part_id"]},
                          {"outline", road_vertices(geometry::place_polyline(at, ref, part->second.outer.pline))},
                          {"holes", holes},
                          {"marks", marks}});
        area += part_area[c["part_id"].get<std::string>()];
      }
      for (const json& issue : s["issues"]) checker_error = checker_error || issue.value("severity", "") == "Error";
      sheets.push_back({{"index", i},
                        {"density", area / (r.w_mm * r.l_mm)},
                        {"file", s["file_name"]},
                        {"gcode_ready", s["gcode_ready"]},
                        {"line_count", s["line_count"]},
                        {"cut_len_mm", s["toolpath"]["stats"]["cut_len_mm"]},
                        {"pierces", s["toolpath"]["stats"]["pierces"]},
                        {"issues", s["issues"]},
                        {"copies", copies}});
    }
  }
  out["sheet_results"] = sheets;

  start = std::chrono::steady_clock::now();
  std::error_code ec;
  fs::create_directories(r.out, ec);
  const fs::path target = fs::absolute(r.out) / (*generated.value)["file_name"].get<std::string>();
  RoadAnswer saved = road_call(context, "export_gcode", {{"path", target.string()}});
  if (!saved.value) return fail("export_gcode", saved.kind, saved.message);
  steps["export_s"] = road_seconds_since(start);
  out["written"] = *saved.value;
  return finish(checker_error ? 1 : 0);
}

}  // namespace

TORVANE_DEV_COMMAND("road",
                    "road DRAWING... --machine ID|FILE --preset ID|FILE --sheet WxH [--copies N] [--seconds S] [--steps N] "
                    "--out DIR: one job through import, arrange, generate and G-code output",
                    road);
