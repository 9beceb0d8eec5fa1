/*
 * Words the errors of the stores, the generator and the coupon readings for the user, and sorts
 * store and job-file errors into app error kinds. Each formatter visits its variant with one
 * handler per alternative, so an alternative added without a handler doesn't compile. Lists of
 * field problems are joined here, while load errors and file names are worded by data_file.cpp,
 * whose own messages use join_field_problems in turn.
 */
#include "core/files/errors.hpp"

#include <fmt/format.h>

#include "base/echo.hpp"
#include "base/overloaded.hpp"
#include "base/utf8.hpp"

namespace torvane::core {

namespace {

// A native path is raw bytes on POSIX and need not be UTF-8, so it is converted before it goes
// into a message.
std::string path_text(const std::filesystem::path& p) { return base::echo_text(base::lossy_utf8(p.native())); }

}  // namespace

std::string join_field_problems(const geometry::field_problem_list& list) {
  std::string out;
  for (std::size_t i = 0; i < list.problems.size(); ++i) {
    // The space goes in front of each message but the first, so "A." and "B." give "A. B." with
    // nothing trailing. An empty list gives an empty string, which would leave the callers'
    // sentences without their ending.
    if (i > 0) out += ' ';
    out += list.problems[i].message;
  }
  return out;
}

// The views point at string literals, so they stay valid however long a caller keeps them.
std::string_view process_words(Process p) {
  switch (p) {
    case Process::Plasma:
      return "plasma cutting";
    case Process::Laser:
      return "laser cutting";
    case Process::Mill:
      return "milling";
    case Process::Waterjet:
      return "waterjet cutting";
  }
  // Reached only by a value without a case above; the word still fits the sentences built round
  // it. With no default in the switch, compilers that check enum switches can report a missing
  // case.
  return "cutting";
}

std::string fmt_core_error(const CoreError& e) {
  return std::visit(
      base::Overloaded{
          [](const CoreError::Io& v) {
            // Refusals leave here with their own sentence, without the advice about folder access
            // that follows other failures.
            if (v.error.refusal != base::FileRefusal::None)
              return v.error.refusal_sentence(file_name_for_message(v.error.path));
            return fmt::format("Torvane couldn't save {}: {}. Check that you can write to that folder.",
                               path_text(v.error.path), v.error.description);
          },
          [](const CoreError::Problems& v) {
            return fmt::format("Fix these settings first: {}", join_field_problems(v.problems));
          },
          [](const CoreError::NoPreset& v) { return fmt::format("There's no preset with the ID {}.", base::echo_text(v.id)); },
          [](const CoreError::Encode& v) {
            return fmt::format("Torvane couldn't write these settings ({}).", v.error.message);
          },
          [](const CoreError::NoMachine& v) { return fmt::format("There's no other machine with the id {}.", base::echo_text(v.id)); },
          [](const CoreError::Load& v) { return settings_load_error_to_string(v.error); },
      },
      e.value);
}

std::string fmt_generate_error(const GenerateError& e) {
  return std::visit(
      base::Overloaded{
          [](const GenerateError::PresetInvalid& v) {
            return fmt::format("The preset isn't valid. {}", join_field_problems(v.problems));
          },
          [](const GenerateError::MachineInvalid& v) {
            return fmt::format("The machine profile isn't valid. {}", join_field_problems(v.problems));
          },
          [](const GenerateError::NoParts&) {
            // std::visit needs one return type from all handlers; a bare literal would return a
            // const char* beside the std::string of fmt::format.
            return std::string("No parts are on the sheet. Place parts before generating.");
          },
          [](const GenerateError::ProcessMismatch& v) {
            // Both arguments are a Process, so swapping them would compile and reverse the
            // meaning. Preset Laser with machine Mill reads "for laser cutting, but the machine is
            // set up for milling".
            return fmt::format(
                "This preset is for {}, but the machine is set up for {}. Choose a preset made for this machine.",
                process_words(v.preset), process_words(v.machine));
          },
          [](const GenerateError::StockThickness&) {
            // The variant carries no figures, so the quarter stands in the text and has to change
            // together with the limit it describes.
            return std::string(
                "The stock's measured thickness is more than a quarter off the preset's. Measure it again, or "
                "pick a preset made for this stock.");
          },
      },
      e.value);
}

std::string fmt_coupon_error(const CouponError& e) {
  return std::visit(
      base::Overloaded{
          [](const CouponError::NoReadings&) { return std::string("Enter at least one measurement."); },
          [](const CouponError::CutWidthNotPositive&) {
            return std::string("The kerf the coupon was cut with must be greater than 0.");
          },
          [](const CouponError::ReadingNotPositive& v) {
            // `reading` follows "The", so it has to be a noun phrase without an article, as in the
            // other messages that use it.
            return fmt::format("The {} must be a number greater than 0.", v.reading);
          },
          [](const CouponError::CutWidthImplausible& v) {
            return fmt::format(
                "The {} gives a kerf of {:.3f} mm, which can't be right. Check the number and the units.",
                v.reading, v.kerf_mm);
          },
          [](const CouponError::AngleOutOfRange& v) {
            // Shown without decimals, so a limit of 44.6 would read as 45°.
            return fmt::format("The coupon's angle must be more than 0° and at most {:.0f}°.", v.max_deg);
          },
          [](const CouponError::ThicknessNotPositive&) {
            return std::string("The preset's thickness must be greater than 0.");
          },
          [](const CouponError::AngleFromVertical& v) {
            return fmt::format("The {} is {:.1f}°, but the coupon is drawn at {:.1f}°. Measure it from vertical.",
                               v.reading, v.measured_deg, v.drawn_deg);
          },
          [](const CouponError::FaceOff& v) {
            return fmt::format(
                "The {} puts the {} face {:.2f} mm from where it belongs, more than a bevel coupon comes out. If "
                "the V side is wider at the top than at the bottom, the head leans the other way: change Positive "
                "A Leans in Machine settings and cut it again. Otherwise check the number and the units.",
                v.reading, v.face, v.distance_mm);
          },
          [](const CouponError::TiltOutOfRange& v) {
            // The lower bound of 0° is fixed in the text; only the upper one comes with the error.
            return fmt::format("This angle would need a tilt of {:.1f}°, and a bevel table holds 0° to {:.0f}°.",
                               v.tilt_deg, v.max_tilt_deg);
          },
      },
      e.value);
}

// Only the alternative decides: NoPreset and NoMachine come out as invalid, not as not_found, and
// so does a Load error whatever its cause.
AppErrorKind app_error_kind(const CoreError& e) {
  return e.is<CoreError::Io>() ? AppErrorKind::io : AppErrorKind::invalid;
}

AppErrorKind app_error_kind(const JobFileError& e) {
  // A refusal carried by Io counts as io too, since its content isn't looked at.
  return e.is<JobFileError::Io>() ? AppErrorKind::io : AppErrorKind::invalid;
}

}  // namespace torvane::core
