// The commands that bring outside knowledge into the settings without
// writing any of them: the setup assistant's prompt and answer, the SheetCAM
// tool table, and the kerf and bevel calibration coupons. The page shows
// what they answer and saves what the user accepts with the preset and
// machine commands; a coupon job becomes the open job like an opened file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_error.hpp"
#include "app/forms/job_forms.hpp"
#include "app/forms/settings_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "geometry/part.hpp"
#include "setup/coupons.hpp"
#include "setup/scope.hpp"
#include "setup/sheetcam_presets.hpp"

namespace torvane::app {

// The prompt for the scope over `base`, else a copy of the machine in use,
// else no machine, with every saved preset.
std::string ai_prompt(AppState& state, setup::Scope scope, std::optional<core::MachineProfile> base);

// Reads the assistant's reply under the lock; every fault of the reply is in
// the answer (problems or another kind of machine), logged at INFO. Fails
// only when the system's random source does.
expected<forms::AiAnswer, AppError> ai_read(AppState& state, setup::Scope scope, std::string_view text,
                                            const std::optional<core::MachineProfile>& base);

// ai_read on a reply it owns: the text is freed when the body returns.
expected<forms::AiAnswer, AppError> ai_read_with_owned_args(AppState& state, setup::Scope scope, std::string text,
                                                            std::optional<core::MachineProfile> base);

// Reads the file whole before the lock (Io when it cannot be read or is not
// UTF-8 text), then answers as ai_read.
expected<forms::AiAnswer, AppError> ai_read_file(AppState& state, setup::Scope scope, std::filesystem::path path,
                                                 std::optional<core::MachineProfile> base);

// Admin lock, then a machine of another process refused before the file is
// opened; the tool table's rows against the saved presets. Nothing is saved.
expected<forms::ToolLibrary, AppError> read_tool_library(AppState& state, std::filesystem::path path,
                                                         setup::ImportFill fill);

// The coupon as the one part of a new unsaved job, its copy's lower-left
// corner at the preset's edge margin plus half its part spacing plus `extra_mm`
// on both axes, opened as a job document without a path. Called with the
// state's lock held.
forms::OpenedJob coupon_job_document(AppInner& inner, std::string name, geometry::Part part,
                                     const core::ProcessPreset& preset, const geometry::Sheet& sheet,
                                     double extra_mm);

// The kerf coupon job "Coupon".
forms::OpenedJob coupon_job(AppState& state, core::ProcessPreset preset, geometry::Sheet sheet);

// "Bevel Coupon 22.5°" and "Bevel Coupon 30°": the angle with one decimal,
// trailing zeros and point removed.
std::string bevel_coupon_name(double angle_deg);

// The angle (more than 0, at most 60) is checked before the lock, then the
// machine set-up check, the bevel head and its tilt limit; a plasma or
// waterjet coupon is set in by the room its bevels need.
expected<forms::OpenedJob, AppError> bevel_coupon_job(AppState& state, core::ProcessPreset preset,
                                                      geometry::Sheet sheet, double angle_deg);

// The true kerf from the coupon's readings; takes no state.
expected<setup::CutWidthResult, AppError> kerf_from_coupon(double cut_with_mm, setup::CouponReadings readings);

// The bevel-table row the coupon's readings give at the angle, for the
// machine's bevel head; nothing is stored.
expected<setup::BevelCouponRow, AppError> bevel_from_coupon(AppState& state, const core::ProcessPreset& preset,
                                                            double angle_deg, const setup::BevelReadings& readings);

// bevel_from_coupon on a preset it owns: freed when the body returns.
expected<setup::BevelCouponRow, AppError> bevel_from_coupon_with_owned_args(AppState& state,
                                                                            core::ProcessPreset preset,
                                                                            double angle_deg,
                                                                            setup::BevelReadings readings);

// The rows of the assistant, tool-table and coupon commands.
std::span<const CommandRow> setup_commands();

}  // namespace torvane::app
