// The generate and output forms: the request `generate` reads, the answer it
// writes (per sheet the toolpath, issues, program name and line count, the
// offcuts and the rest; for the job the file name, table folder and cost
// quote), the drawing export request and the files answer that
// export_gcode, send_to_table and export_drawings share. `thickness_mm` is
// read for every process but acts only for a Mill preset: the measured
// thickness sets the router's depth, while a torch cuts through whatever it
// is. Paths in answers are written lossily, so an answer never fails once
// its files exist.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/drives.hpp"
#include "app/forms/kinds.hpp"
#include "app/forms/preset_forms.hpp"
#include "app/forms/toolpath_form.hpp"
#include "cam/plan/offcuts.hpp"
#include "core/stock/cost_quote.hpp"
#include "core/files/job_file.hpp"
#include "geometry/json_part_members.hpp"
#include "geometry/json_placement.hpp"

namespace torvane::app::forms {

// The request of `generate`.
struct GenerateRequest {
  std::string name;  // the job's name, the stem of the program file names
  core::ProcessPreset preset;
  geometry::Sheet sheet;
  std::vector<geometry::Instance> instances;  // only placed copies are cut
  std::vector<core::StartPoint> starts;
  bool offcuts = false;  // cut the offcut pieces off each sheet
  bool rest = false;     // cut the rest of each sheet off as one piece
  std::optional<double> thickness_mm;  // the stock's measured thickness
};
template <class V>
void fields(V& v, GenerateRequest& r) {
  v.record("GenerateRequest", base::json::skip_unknown);
  v("name", r.name);
  v("preset", r.preset);
  v("sheet", r.sheet);
  v("instances", r.instances);
  v("starts", r.starts, base::json::defaulted);
  v("offcuts", r.offcuts, base::json::defaulted);
  v("rest", r.rest, base::json::defaulted);
  v("thickness_mm", r.thickness_mm, base::json::defaulted);
}

// The job's program file name: the job's name and the preset's id joined by
// "__", then the post's extension ("Bracket__mild-steel-6mm.nc").
std::string program_file_name(const GenerateRequest& req, std::string_view extension);

// Which kind of drawing export_drawings writes; only read.
enum class DrawingFormat : std::uint8_t { dxf, svg };
constexpr std::array<std::string_view, 2> enum_names(DrawingFormat) { return {"dxf", "svg"}; }

// The request of `export_drawings` (its `path` is an argument of its own).
struct DrawingRequest {
  geometry::Sheet sheet;
  std::vector<geometry::Instance> instances;  // the placed ones are drawn
  DrawingFormat format = DrawingFormat::dxf;
};
template <class V>
void fields(V& v, DrawingRequest& r) {
  v.record("DrawingRequest", base::json::skip_unknown);
  v("sheet", r.sheet);
  v("instances", r.instances);
  v("format", r.format);
}

// One sheet of the generate answer; every key is always written.
struct SheetResult {
  bool blocked = false;  // held back by an Error: no steps, no program
  std::vector<geometry::Issue> issues;
  cam::Toolpath toolpath;
  std::vector<double> op_seconds;  // one per step of toolpath.ops
  bool gcode_ready = false;        // a program was written and kept
  std::string file_name;           // set also when no program was written
  std::uint64_t line_count = 0;
  double utilization = 0;  // the counted copies' part areas over the sheet's
  std::uint64_t placed = 0;  // copies whose part is known and without errors
  std::vector<cam::OffcutPiece> offcuts;  // found, whether cut off or not
  bool offcuts_cut = false;
  std::optional<cam::OffcutPiece> rest;  // "Rest of Sheet", when cut
  bool rest_looked = false;
  std::vector<std::vector<double>> bevel_traces;  // x, y, x, y, ... per tilted run
};
template <class V>
void fields(V& v, SheetResult& s) {
  v.record("SheetResult", base::json::skip_unknown);
  v("blocked", s.blocked);
  v("issues", s.issues);
  v("toolpath", s.toolpath);
  v("op_seconds", s.op_seconds);
  v("gcode_ready", s.gcode_ready);
  v("file_name", s.file_name);
  v("line_count", s.line_count);
  v("utilization", s.utilization);
  v("placed", s.placed);
  v("offcuts", s.offcuts);
  v("offcuts_cut", s.offcuts_cut);
  v("rest", s.rest);
  v("rest_looked", s.rest_looked);
  v("bevel_traces", s.bevel_traces);
}

// The answer of `generate`.
struct GenerateResult {
  std::vector<SheetResult> sheets;  // one per sheet index from 0
  std::string file_name;
  std::optional<std::filesystem::path> hot_folder;  // none: no table folder set
  std::optional<core::CostQuote> cost;  // none when a sheet is blocked or nothing is priced
};
template <class V>
void fields(V& v, GenerateResult& r) {
  v.record("GenerateResult", base::json::skip_unknown);
  v("sheets", r.sheets);
  v("file_name", r.file_name);
  v("hot_folder", r.hot_folder);
  v("cost", r.cost);
}

// The answer of export_gcode, send_to_table and export_drawings.
struct SentFiles {
  std::filesystem::path path;  // the first file written
  std::uint64_t files = 0;
  std::optional<DriveInfo> drive;  // none off removable drives
};
template <class V>
void fields(V& v, SentFiles& s) {
  v.record("SentFiles", base::json::skip_unknown);
  v("path", s.path);
  v("files", s.files);
  v("drive", s.drive);
}

// The answers as compact text, written in one buffer; the generate answer's
// buffer is sized from its steps first.
std::size_t generate_answer_size_hint(const GenerateResult& result);
std::string generate_answer(const GenerateResult& result);
std::string sent_files_answer(const SentFiles& sent);

}  // namespace torvane::app::forms
