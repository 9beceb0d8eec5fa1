// The output commands: the programs of the last generate saved to a chosen
// path or sent into the table folder (each checked again right before it is
// written), and the nested sheets written as DXF or SVG drawings. Every
// answer names where the first file went and the removable drive holding it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/app_error.hpp"
#include "app/services/drives.hpp"
#include "app/forms/generate_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"

namespace torvane::app {

// The kept programs in sheet order. Invalid "There's no G-code yet. Click
// Generate first." when there are none; "Sheet {n} has problems, so it has no
// G-code yet. Fix them and generate again." for the first empty entry, so
// nothing is written unless every sheet has its program.
expected<std::vector<const GeneratedSheet*>, AppError> require_generated_gcode(
    std::span<const std::optional<GeneratedSheet>> generated);

// Writes the bytes as given through a temporary file of its own beside the
// target (unique, ending in ".tmp", since drawings may go into a shared
// folder), flushed and renamed over the target, no backup; a failure leaves
// no temporary file and is Io "Torvane couldn't write {path}: {reason}.".
expected<void, AppError> write_export_file_via_tmp(const std::filesystem::path& target, std::string_view bytes);

// One file per program beside `path`: the chosen name for one sheet, else
// numbered "__sheet-{i}-of-{n}". Stops at the first failure; files written
// before it stay.
expected<forms::SentFiles, AppError> export_gcode_on(AppState& state, const std::filesystem::path& path,
                                                     DiskList& disks);
expected<forms::SentFiles, AppError> export_gcode(AppState& state, std::filesystem::path path);

// Each program into the machine's table folder under the name generate gave
// it, which must be one plain file name.
expected<forms::SentFiles, AppError> send_to_table_on(AppState& state, DiskList& disks);
expected<forms::SentFiles, AppError> send_to_table(AppState& state);

// One drawing per sheet from 0 to the highest placed sheet index (bounded by
// sheet_count), empty sheets included; the earlier cuts only on the first;
// copies of parts that are not open are left out without a message.
expected<forms::SentFiles, AppError> export_drawings_on(AppState& state, const std::filesystem::path& path,
                                                        const forms::DrawingRequest& req, DiskList& disks);
expected<forms::SentFiles, AppError> export_drawings(AppState& state, std::filesystem::path path,
                                                     forms::DrawingRequest req);

// The rows of export_gcode, send_to_table and export_drawings.
std::span<const CommandRow> output_commands();

}  // namespace torvane::app
