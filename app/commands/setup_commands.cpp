/*
 * These command bodies answer the page's requests for set-up help and calibration. A reply passed
 * as text and one read from a file both end in ai_read, where answer_of_outcome sorts the parsed
 * outcome into a usable answer, another kind of machine or a list of problems. The two coupon jobs
 * each build a part and meet in coupon_job_document, which places it and opens the job. Bodies
 * that read the machine or the presets hold the state's lock until their answer is built. The
 * table at the end binds each command name to its body.
 */
#include "app/commands/setup_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "app/forms/calibration_forms.hpp"
#include "app/job/job_commands.hpp"
#include "app/services/log.hpp"
#include "app/services/version.hpp"
#include "base/files.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "cam/bevel/bevel_setup.hpp"
#include "cam/bevel/bevel_traces.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/files/job_file.hpp"
#include "geometry/place.hpp"
#include "setup/prompt.hpp"
#include "setup/setup_answer.hpp"
#include "setup/sheetcam_tools.hpp"
#include "core/files/read_limits.hpp"

namespace torvane::app {

// C++ requires an explicit specialisation to be declared before the first use that would
// instantiate the template, so these five stand ahead of setup_rows, which names their types.
template <>
struct FormName<setup::Scope> {
  static std::string name() { return "Scope"; }
};
template <>
struct FormName<geometry::Sheet> {
  static std::string name() { return "Sheet"; }
};
template <>
struct FormName<setup::ImportFill> {
  static std::string name() { return "ImportFill"; }
};
template <>
struct FormName<setup::CouponReadings> {
  static std::string name() { return "CouponReadings"; }
};
template <>
struct FormName<setup::BevelReadings> {
  static std::string name() { return "BevelReadings"; }
};

namespace {

constexpr std::string_view assistant_target = "torvane_app::api";

// The largest bevel coupon angle the coupon itself can be drawn with.
constexpr double coupon_max_angle_deg = 60.0;

// The machine an assistant command works for: the page's base, else a copy
// of the machine in use, else none (a first set-up).
std::optional<core::MachineProfile> assistant_machine(const AppInner& inner,
                                                      std::optional<core::MachineProfile> base) {
  // A given base wins even when a machine is in use. It is moved out, being a by-value parameter,
  // while the machine of the const state is copied and stays as it is.
  if (base) return base;
  return inner.machine;
}

// A failed draw of the system's random source, which no reply can cause.
AppError random_draw_error(const base::Error& error) {
  return new_app_error(fmt::format("Torvane couldn't make a new id: {}", error.message), ErrorKind::Internal);
}

// The angle check, kerf_from_coupon and bevel_from_coupon all turn their coupon errors into
// Invalid here, so the page gets one wording for each error.
AppError coupon_app_error(const core::CouponError& error) {
  return new_app_error(core::fmt_coupon_error(error), ErrorKind::Invalid);
}

// The reason goes between a colon and a full stop, so pass a clause without its own full stop: "it
// isn't UTF-8 text" gives "Torvane couldn't read reply.txt: it isn't UTF-8 text."
AppError unreadable_file_error(const std::string& file_name, std::string_view why) {
  return new_app_error(fmt::format("Torvane couldn't read {}: {}.", file_name, why), ErrorKind::Io);
}

// A refusal brings its own whole sentence with the file name in it and must not be put into the
// frame above; other failures only have a description, which fits there.
AppError unreadable_file_error(const std::string& file_name, const base::FileError& error) {
  if (error.refusal != base::FileRefusal::None)
    return new_app_error(error.refusal_sentence(file_name), ErrorKind::Io);
  return unreadable_file_error(file_name, error.description);
}

// The pointer leads into the given profile and must not outlive it. Both callers use it only while
// they still hold the state's lock.
expected<const core::BevelHead*, AppError> machine_bevel_head(const core::MachineProfile& machine) {
  if (!machine.post.bevel)
    return unexpected(new_app_error_from_str("This machine has no bevel head. Set one up in Machine settings first.",
                                             ErrorKind::Invalid));
  return &*machine.post.bevel;
}

// The enumerator's value is the index into the list of names, so the list must follow the enum's
// order from zero. There is no range check here: the value must be a declared enumerator.
std::string_view process_name(core::Process process) {
  return enum_names(process)[static_cast<std::size_t>(process)];
}

// A fix request alone doesn't mean that the reply failed: a usable answer carries one too when
// some of its presets were left out. What tells the cases apart is which of answer, other_machine
// and problems is filled.
forms::AiAnswer answer_of_outcome(setup::SetupReadOutcome outcome) {
  forms::AiAnswer answer;
  if (auto* usable = std::get_if<setup::SetupAnswer>(&outcome)) {
    // Has to come before the move in the next statement, which may empty left_out and so lose the
    // request.
    if (!usable->left_out.empty()) answer.fix_request = setup::setup_presets_fix_request_text(usable->left_out);
    answer.answer = std::move(*usable);
  } else if (auto* other = std::get_if<setup::OtherMachine>(&outcome)) {
    log_info(assistant_target, "the assistant's setup file is for another kind of machine",
             {{"process", process_name(other->process)}});
    answer.other_machine = std::move(*other);
  } else {
    // A new alternative in the outcome would still compile but land here, where std::get throws
    // std::bad_variant_access; give it a branch of its own above.
    auto& problems = std::get<std::vector<std::string>>(outcome);
    log_info(assistant_target, "the assistant's setup file needs fixes", {{"problems", problems.size()}});
    // The count and the request text are both taken from the list before it is moved into the
    // answer.
    answer.fix_request = setup::setup_fix_request_text(problems);
    answer.problems = std::move(problems);
  }
  return answer;
}

}  // namespace

std::string ai_prompt(AppState& state, setup::Scope scope, std::optional<core::MachineProfile> base) {
  // Held until the prompt is built, so the machine and the presets in it belong to the same
  // moment.
  auto inner = lock_inner(state);
  return setup::build_setup_prompt(scope, assistant_machine(*inner, std::move(base)), inner->presets);
}

expected<forms::AiAnswer, AppError> ai_read(AppState& state, setup::Scope scope, std::string_view text,
                                            const std::optional<core::MachineProfile>& base) {
  auto inner = lock_inner(state);
  // The base is a const reference here, so assistant_machine receives a copy and the caller's
  // profile is left alone.
  auto outcome = setup::read_setup_answer(text, scope, assistant_machine(*inner, base), inner->presets);
  if (!outcome) return unexpected(random_draw_error(outcome.error()));
  return answer_of_outcome(std::move(*outcome));
}

// The command table binds this body and not ai_read, whose text is only a view: the by-value
// arguments keep the reply and the base alive for the whole call.
expected<forms::AiAnswer, AppError> ai_read_with_owned_args(AppState& state, setup::Scope scope, std::string text,
                                                            std::optional<core::MachineProfile> base) {
  return ai_read(state, scope, text, base);
}

expected<forms::AiAnswer, AppError> ai_read_file(AppState& state, setup::Scope scope, std::filesystem::path path,
                                                 std::optional<core::MachineProfile> base) {
  const std::string file_name = core::file_name_for_message(path);
  // Reading ahead of the lock, which ai_read takes later, keeps a slow disk from holding up
  // commands that wait for the state.
  auto bytes = base::read_file(path, core::setup_answer_limit);
  if (!bytes) return unexpected(unreadable_file_error(file_name, bytes.error()));
  // Checked over the whole reply before any of it is parsed. The tool table is treated
  // differently: it goes through lossy_utf8 and is not refused for its encoding.
  if (!base::is_valid_utf8(*bytes)) return unexpected(unreadable_file_error(file_name, "it isn't UTF-8 text"));
  return ai_read(state, scope, *bytes, base);
}

expected<forms::ToolLibrary, AppError> read_tool_library(AppState& state, std::filesystem::path path,
                                                         setup::ImportFill fill) {
  // Unlike in ai_read_file, the lock spans the file read as well, so the process checked first and
  // the presets compared later come from one state.
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  // With no machine set up the check passes, so a tool table can be read before the first set-up.
  if (inner->machine && inner->machine->process != core::Process::Plasma)
    return unexpected(new_app_error(
        fmt::format("SheetCAM tool tables hold plasma cut charts, and this machine is set up for {}. Make its "
                    "presets with New or Ask AI in Settings > Presets.",
                    core::process_words(inner->machine->process)),
        ErrorKind::Invalid));
  forms::ToolLibrary library;
  library.file_name = core::file_name_for_message(path);
  auto bytes = base::read_file(path, core::settings_file_limit);
  if (!bytes) return unexpected(unreadable_file_error(library.file_name, bytes.error()));
  auto tools = setup::parse_sheetcam_tools_file(base::lossy_utf8(*bytes));
  // A file that was read but is no usable tool table is Invalid, while a failed read above is Io.
  if (!tools)
    return unexpected(new_app_error(
        fmt::format("{} {}", library.file_name, setup::fmt_sheetcam_file_error(tools.error())), ErrorKind::Invalid));
  // The machine's id is passed as a view into the state, without a copy, so `inner` must stay
  // locked until the rows are built.
  auto rows = setup::read_sheetcam_tool_table(*tools, inner->presets, fill,
                                              inner->machine ? std::string_view(inner->machine->id) : "");
  if (!rows) return unexpected(random_draw_error(rows.error()));
  library.rows = std::move(*rows);
  return library;
}

forms::OpenedJob coupon_job_document(AppInner& inner, std::string name, geometry::Part part,
                                     const core::ProcessPreset& preset, const geometry::Sheet& sheet,
                                     double extra_mm) {
  // With an edge margin of 10, a part spacing of 6 and 2 extra, the offset is 10 + 3 + 2 = 15 mm,
  // so the corner lies at (15, 15).
  const double offset = preset.edge_margin_mm + preset.part_spacing_mm / 2.0 + extra_mm;
  geometry::Instance copy;
  copy.id = base::fresh_uuid_v4();
  // The copy's part id and its placement are both taken from the part, so they must be set before
  // the part is moved into the job below.
  copy.part_id = part.id;
  copy.placed = geometry::placement_at_corner(part, 0.0, kernel::P{offset, offset});

  core::JobFile job;
  job.schema = core::CURRENT_SCHEMA;
  job.app_version = std::string(app_version());
  job.id = base::fresh_uuid_v4();
  job.name = std::move(name);
  job.machine_id = inner.machine ? inner.machine->id : std::string();
  job.preset = preset;
  job.sheet = sheet;
  job.parts.push_back(std::move(part));
  job.instances.push_back(std::move(copy));
  job.created = base::timestamp_now();
  // Copied and not read from the clock again, so that both times of a new job are exactly equal.
  job.modified = job.created;
  return open_job_document(inner, std::move(job), std::nullopt);
}

// Makes no machine check, unlike bevel_coupon_job: without a machine the job opens with an empty
// machine id. The part needs nothing from the state and is built before the lock.
forms::OpenedJob coupon_job(AppState& state, core::ProcessPreset preset, geometry::Sheet sheet) {
  geometry::Part part = setup::make_kerf_coupon(base::fresh_uuid_v4());
  auto inner = lock_inner(state);
  return coupon_job_document(*inner, "Coupon", std::move(part), preset, sheet, 0.0);
}

std::string bevel_coupon_name(double angle_deg) {
  std::string angle = fmt::format("{:.1f}", angle_deg);
  // The point stops the erase: "30.0" becomes "30." and then "30", whereas zeros stripped from a
  // plain "30" would leave "3". "22.5" passes through unchanged.
  if (angle.find('.') != std::string::npos) {
    angle.erase(angle.find_last_not_of('0') + 1);
    if (angle.ends_with('.')) angle.pop_back();
  }
  return fmt::format("Bevel Coupon {}°", angle);
}

expected<forms::OpenedJob, AppError> bevel_coupon_job(AppState& state, core::ProcessPreset preset,
                                                      geometry::Sheet sheet, double angle_deg) {
  // Written so that NaN fails too.
  if (!(std::isfinite(angle_deg) && angle_deg > 0.0 && angle_deg <= coupon_max_angle_deg))
    return unexpected(coupon_app_error(core::CouponError{{core::CouponError::AngleOutOfRange{coupon_max_angle_deg}}}));
  auto inner = lock_inner(state);
  auto machine = check_machine_set_up(*inner);
  if (!machine) return unexpected(std::move(machine.error()));
  auto head = machine_bevel_head(**machine);
  if (!head) return unexpected(std::move(head.error()));
  // The limit itself is allowed: a head with a tilt of 45 takes a 45° coupon and refuses 45.5°.
  if (angle_deg > (*head)->max_tilt_deg)
    return unexpected(new_app_error(
        fmt::format("This head tilts at most {}°. Pick a smaller angle.", std::round((*head)->max_tilt_deg)),
        ErrorKind::Invalid));

  geometry::Part part = setup::make_bevel_coupon(base::fresh_uuid_v4(), preset.thickness_mm, angle_deg);
  // Processes other than plasma and waterjet keep zero and get the plain offset. The room is
  // measured on the part, so this must come before the part is moved into the document.
  double extra_mm = 0.0;
  if (preset.process == core::Process::Plasma || preset.process == core::Process::Waterjet)
    extra_mm = cam::bevel_spacing(part, cam::bevel_setup_for_head(preset, **head), preset.kerf_mm);
  return coupon_job_document(*inner, bevel_coupon_name(angle_deg), std::move(part), preset, sheet, extra_mm);
}

expected<setup::CutWidthResult, AppError> kerf_from_coupon(double cut_with_mm, setup::CouponReadings readings) {
  auto result = setup::kerf_from_coupon_readings(cut_with_mm, readings);
  if (!result) return unexpected(coupon_app_error(result.error()));
  // The reading's expected has another error type than AppError, so the value is moved out and
  // wrapped anew.
  return std::move(*result);
}

expected<setup::BevelCouponRow, AppError> bevel_from_coupon(AppState& state, const core::ProcessPreset& preset,
                                                            double angle_deg, const setup::BevelReadings& readings) {
  auto inner = lock_inner(state);
  auto machine = check_machine_set_up(*inner);
  if (!machine) return unexpected(std::move(machine.error()));
  auto head = machine_bevel_head(**machine);
  if (!head) return unexpected(std::move(head.error()));
  // The pivot height is the only value taken from the head; thickness and the other cutting data
  // can come only from the preset sent along.
  const setup::BevelCouponInput input = setup::bevel_row_for_coupon(preset, angle_deg, (*head)->pivot_height_mm);
  auto row = setup::bevel_from_coupon_readings(input, readings);
  if (!row) return unexpected(coupon_app_error(row.error()));
  return std::move(*row);
}

expected<setup::BevelCouponRow, AppError> bevel_from_coupon_with_owned_args(AppState& state,
                                                                            core::ProcessPreset preset,
                                                                            double angle_deg,
                                                                            setup::BevelReadings readings) {
  return bevel_from_coupon(state, preset, angle_deg, readings);
}

namespace {

using BaseArg = Arg<"base", core::MachineProfile, true>;

// The Args follow the order of the body's parameters, so a reordered signature needs its row
// changed too. The kerf_from_coupon row has no GivenState because its body takes no state. The
// array's size is written out and must grow with each new row.
const std::array<CommandRow, 8> setup_rows = {
    command_row<&ai_prompt, GivenState, Arg<"scope", setup::Scope>, BaseArg>("ai_prompt", Runs::task),
    command_row<&ai_read_with_owned_args, GivenState, Arg<"scope", setup::Scope>, Arg<"text", std::string>,
                BaseArg>("ai_read", Runs::task),
    command_row<&ai_read_file, GivenState, Arg<"scope", setup::Scope>, Arg<"path", std::filesystem::path>,
                BaseArg>("ai_read_file", Runs::task),
    command_row<&read_tool_library, GivenState, Arg<"path", std::filesystem::path>,
                Arg<"fill", setup::ImportFill>>("read_tool_library", Runs::task),
    command_row<&coupon_job, GivenState, Arg<"preset", core::ProcessPreset>, Arg<"sheet", geometry::Sheet>>(
        "coupon_job", Runs::task),
    command_row<&bevel_coupon_job, GivenState, Arg<"preset", core::ProcessPreset>, Arg<"sheet", geometry::Sheet>,
                Arg<"angle_deg", double>>("bevel_coupon_job", Runs::task),
    command_row<&kerf_from_coupon, Arg<"cut_with_mm", double>, Arg<"readings", setup::CouponReadings>>(
        "kerf_from_coupon", Runs::task),
    command_row<&bevel_from_coupon_with_owned_args, GivenState, Arg<"preset", core::ProcessPreset>,
                Arg<"angle_deg", double>, Arg<"readings", setup::BevelReadings>>("bevel_from_coupon", Runs::task),
};

}  // namespace

// The span views the static table, so it stays valid after the call and owns nothing.
std::span<const CommandRow> setup_commands() { return setup_rows; }

}  // namespace torvane::app
