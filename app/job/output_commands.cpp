/*
 * Writes the job out as G-code files or as sheet drawings. The G-code commands write the programs
 * generate left in the state and refuse unless each sheet has one; drawings are built on the spot
 * from the copies in the request and the open parts. Each command is a thin wrapper handing the
 * system's disk list to a body that takes any list. The body holds the lock from its checks to its
 * last write and writes sheet by sheet, so a failure on a later sheet leaves the earlier files in
 * place.
 */
#include "app/job/output_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "app/services/log.hpp"
#include "app/job/sheets.hpp"
#include "base/echo.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"
#include "core/files/data_file.hpp"
#include "core/files/names.hpp"
#include "io/export_dxf.hpp"
#include "io/export_svg.hpp"
#include "post/table_folder.hpp"

namespace torvane::app {

template <>
struct FormName<forms::DrawingRequest> {
  static std::string name() { return "DrawingRequest"; }
};

namespace {

namespace fs = std::filesystem;

constexpr std::string_view output_target = "torvane_app::api";

// The bed as a rectangle from (0, 0) to the bed size, given to the post functions together with
// each program.
kernel::Rect machine_bed(const core::MachineProfile& machine) {
  return kernel::Rect{{0.0, 0.0}, {machine.bed_mm.x, machine.bed_mm.y}};
}

// The chosen path with its last component replaced by sheet i's numbered name.
fs::path sheet_path(const fs::path& chosen, std::size_t index, std::size_t count) {
  // Only the last component changes, so all sheets land in the folder the user chose. `index`
  // counts from 0.
  fs::path out = chosen;
  out.replace_filename(core::sheet_numbered_file_name(core::file_name_for_message(chosen), index, count));
  return out;
}

forms::SentFiles sent(fs::path first, std::uint64_t files, DiskList& disks) {
  // Looked up before the next line moves `first` into the answer.
  std::optional<DriveInfo> drive = removable_drive_for_path(disks, first);
  return forms::SentFiles{std::move(first), files, std::move(drive)};
}

// What sheet `index` of the request draws: its copies whose part is open, and
// the earlier cuts on the first sheet only.
io::SheetExport sheet_drawing(const AppInner& inner, const forms::DrawingRequest& req, std::uint32_t index,
                              bool metric) {
  io::SheetExport out;
  out.w_mm = req.sheet.w_mm;
  out.l_mm = req.sheet.l_mm;
  out.metric = metric;
  if (index == 0) out.cut = req.sheet.cut;
  for (const geometry::Instance& c : req.instances) {
    // Leaves out copies not placed at all as well as those on other sheets.
    if (!c.placed || c.placed->sheet != index) continue;
    const auto part = inner.parts.find(c.part_id);
    // A copy whose part is no longer open is left out and the drawing goes on, unlike saving a
    // job, where a missing part is an error.
    if (part == inner.parts.end()) continue;
    // Mirroring is a field of the copy itself, so it is carried over into the placement the
    // drawing gets.
    geometry::Placement at = *c.placed;
    at.mirrored = c.mirrored;
    out.parts.push_back({part->second, at});
  }
  return out;
}

}  // namespace

expected<std::vector<const GeneratedSheet*>, AppError> require_generated_gcode(
    std::span<const std::optional<GeneratedSheet>> generated) {
  // An empty list means there are no kept programs at all, while an empty entry further down means
  // that one sheet is blocked. The two get different messages because the user has to do different
  // things.
  if (generated.empty()) {
    return unexpected(new_app_error_from_str("There's no G-code yet. Click Generate first.", ErrorKind::Invalid));
  }
  std::vector<const GeneratedSheet*> programs;
  for (std::size_t i = 0; i < generated.size(); ++i) {
    // One blocked sheet refuses the whole job before anything is written. Sheets are numbered from
    // 1 for the user, so an empty entry at index 1 is reported as sheet 2.
    if (!generated[i]) {
      return unexpected(new_app_error(
          fmt::format("Sheet {} has problems, so it has no G-code yet. Fix them and generate again.", i + 1),
          ErrorKind::Invalid));
    }
    // Points into the state's list, so the result is good only while the caller holds the lock and
    // the programs aren't replaced.
    programs.push_back(&*generated[i]);
  }
  return programs;
}

expected<void, AppError> write_export_file_via_tmp(const fs::path& target, std::string_view bytes) {
  const auto failed = [&](std::string_view why) {
    return unexpected(new_app_error(fmt::format("Torvane couldn't write {}: {}.", base::echo_text(base::lossy_utf8(target.native())), why),
                                    ErrorKind::Io));
  };
  // Settles how this target is to be written, before any bytes go out; the answer is passed on to
  // the writer below.
  auto how = base::user_document_write(target);
  if (!how) return failed(how.error().message);
  // Exclusive: the writer makes the temporary file itself and removes it on
  // every failure.
  auto written = base::write_file_atomic(target, bytes, *how);
  if (!written) {
    const base::FileError& e = written.error();
    // A refusal brings its own sentence and names only the file. Other failures use the common
    // sentence with the whole path and the system's reason.
    if (e.refusal != base::FileRefusal::None)
      return unexpected(new_app_error(e.refusal_sentence(core::file_name_for_message(target)), ErrorKind::Io));
    return failed(e.description);
  }
  return {};
}

expected<forms::SentFiles, AppError> export_gcode_on(AppState& state, const fs::path& path, DiskList& disks) {
  LockedInner inner = lock_inner(state);
  auto machine = check_machine_set_up(*inner);
  if (!machine) return unexpected(std::move(machine.error()));
  // Checked after the machine and before the loop, so neither a missing machine nor a blocked
  // sheet leaves any file behind.
  auto programs = require_generated_gcode(inner->generated);
  if (!programs) return unexpected(std::move(programs.error()));
  const std::size_t n = programs->size();
  const kernel::Rect bed = machine_bed(**machine);
  fs::path first;
  for (std::size_t i = 0; i < n; ++i) {
    const GeneratedSheet& program = *(*programs)[i];
    fs::path target = sheet_path(path, i, n);
    // The bed and the post are those of the machine in use now, while `check_limits` was kept with
    // the program.
    auto saved = post::save_gcode_file(target, program.gcode, bed, (*machine)->post, program.check_limits);
    if (!saved) return unexpected(app_error_from_table_folder_error(saved.error()));
    // Only the first sheet's path goes into the answer. It is moved after the write, which still
    // needs it.
    if (i == 0) first = std::move(target);
  }
  forms::SentFiles answer = sent(std::move(first), n, disks);
  log_info(output_target, "saved G-code",
           {{"path", answer.path}, {"files", std::uint64_t{n}}, {"removable", answer.drive.has_value()}});
  return answer;
}

expected<forms::SentFiles, AppError> export_gcode(AppState& state, fs::path path) {
  // The real disks; the body above takes the list as a parameter, so it can run with another one.
  SystemDiskList disks;
  return export_gcode_on(state, path, disks);
}

expected<forms::SentFiles, AppError> send_to_table_on(AppState& state, DiskList& disks) {
  LockedInner inner = lock_inner(state);
  auto machine = check_machine_set_up(*inner);
  if (!machine) return unexpected(std::move(machine.error()));
  auto programs = require_generated_gcode(inner->generated);
  if (!programs) return unexpected(std::move(programs.error()));
  const kernel::Rect bed = machine_bed(**machine);
  fs::path first;
  // Runs at least once, since require_generated_gcode refuses an empty list, so `first` is set
  // when the loop ends.
  for (std::size_t i = 0; i < programs->size(); ++i) {
    const GeneratedSheet& program = *(*programs)[i];
    // The name is made from the job's name and the post's extension; it must
    // stay one name inside the table folder.
    if (!base::is_plain_file_name(program.file_name)) {
      return unexpected(new_app_error(
          fmt::format("The program name {} can't be used in the table folder. Change the job's name or the "
                      "post's file extension and generate again.",
                      base::lossy_utf8(program.file_name)),
          ErrorKind::Invalid));
    }
    // The name comes from the kept program, not from a path the user chose, so no sheet number is
    // added here. The call returns the path it wrote, which the log and the answer use.
    auto written = post::send_gcode_to_table((*machine)->hot_folder, program.file_name, program.gcode, bed,
                                             (*machine)->post, program.check_limits);
    if (!written) return unexpected(app_error_from_table_folder_error(written.error()));
    log_info(output_target, "sent to table", {{"path", *written}});
    // Moved only after the log line above has read it.
    if (i == 0) first = std::move(*written);
  }
  return sent(std::move(first), programs->size(), disks);
}

expected<forms::SentFiles, AppError> send_to_table(AppState& state) {
  SystemDiskList disks;
  return send_to_table_on(state, disks);
}

expected<forms::SentFiles, AppError> export_drawings_on(AppState& state, const fs::path& path,
                                                        const forms::DrawingRequest& req, DiskList& disks) {
  LockedInner inner = lock_inner(state);
  auto machine = check_machine_set_up(*inner);
  if (!machine) return unexpected(std::move(machine.error()));
  // Counts from the copies in the request and not from the kept programs, so drawings can be
  // exported before anything is generated.
  auto counted = sheet_count(req.instances);
  if (!counted) return unexpected(std::move(counted.error()));
  const std::uint32_t n = *counted;
  if (n == 0) {
    return unexpected(new_app_error_from_str("No parts are on the sheet. Place parts first.", ErrorKind::Invalid));
  }
  // The units come from the machine's display setting; the request has no say in them here.
  const bool metric = (*machine)->display_units == core::WorkUnits::mm;
  fs::path first;
  for (std::uint32_t i = 0; i < n; ++i) {
    const io::SheetExport drawing = sheet_drawing(*inner, req, i, metric);
    std::string bytes;
    // Only the DXF writer can report a failure. Both formats end up in `bytes` and share the
    // naming and writing below.
    if (req.format == forms::DrawingFormat::svg) {
      bytes = io::export_sheet_svg(drawing);
    } else {
      // The writer gives ASCII DXF: the bytes are written as they are.
      auto dxf = io::export_sheet_dxf(drawing);
      if (!dxf) return unexpected(new_app_error(io::DxfWriteError{dxf.error()}.text(), ErrorKind::Internal));
      bytes = std::move(*dxf);
    }
    fs::path target = sheet_path(path, i, n);
    if (auto written = write_export_file_via_tmp(target, bytes); !written) return unexpected(std::move(written.error()));
    // Moved after the write, as in the G-code export, so the answer names the first sheet's file.
    if (i == 0) first = std::move(target);
  }
  forms::SentFiles answer = sent(std::move(first), n, disks);
  log_info(output_target, "exported drawings", {{"path", answer.path}, {"sheets", std::uint64_t{n}}});
  return answer;
}

expected<forms::SentFiles, AppError> export_drawings(AppState& state, fs::path path, forms::DrawingRequest req) {
  SystemDiskList disks;
  return export_drawings_on(state, path, req, disks);
}

namespace {

// The rows bind the wrappers and not the bodies ending in `_on`, whose disk list is not an
// argument the page sends.
constexpr std::array<CommandRow, 3> output_rows = {
    command_row<&export_gcode, GivenState, Arg<"path", fs::path>>("export_gcode", Runs::task),
    command_row<&send_to_table, GivenState>("send_to_table", Runs::task),
    command_row<&export_drawings, GivenState, Arg<"path", fs::path>, Arg<"req", forms::DrawingRequest>>(
        "export_drawings", Runs::task),
};

}  // namespace

std::span<const CommandRow> output_commands() { return output_rows; }

}  // namespace torvane::app
