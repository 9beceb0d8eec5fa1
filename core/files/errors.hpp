// The errors of the stores (CoreError), of the generate driver's refusals
// (GenerateError) and of calibration-coupon readings (CouponError), each
// variant with its one user sentence, and the app error kind each one gets.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "base/files.hpp"
#include "core/files/data_file.hpp"
#include "core/preset/process.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// The kind of app error a command answers with.
enum class AppErrorKind : std::uint8_t {
  io,         // an input/output failure with a path
  not_found,  // the record named is not there (any more)
  invalid,    // everything else
};

// The messages of all problems in list order, joined by single spaces; the
// field paths are not shown.
std::string join_field_problems(const geometry::field_problem_list& list);

struct CoreError {
  // A file operation failed; the error names the path the step concerns.
  struct Io {
    base::FileError error;
  };
  struct Problems {
    geometry::field_problem_list problems;
  };
  struct NoPreset {
    std::string id;
  };
  // The JSON writer's error.
  struct Encode {
    base::Error error;
  };
  struct NoMachine {
    std::string id;
  };
  struct Load {
    SettingsFileError error;
  };
  std::variant<Io, Problems, NoPreset, Encode, NoMachine, Load> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

struct GenerateError {
  struct PresetInvalid {
    geometry::field_problem_list problems;
  };
  struct MachineInvalid {
    geometry::field_problem_list problems;
  };
  struct NoParts {};
  struct ProcessMismatch {
    Process preset = Process::Plasma;
    Process machine = Process::Plasma;
  };
  struct StockThickness {};
  std::variant<PresetInvalid, MachineInvalid, NoParts, ProcessMismatch, StockThickness> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

struct CouponError {
  struct NoReadings {};
  struct CutWidthNotPositive {};
  struct ReadingNotPositive {
    std::string reading;
  };
  struct CutWidthImplausible {
    std::string reading;
    double kerf_mm = 0;
  };
  struct AngleOutOfRange {
    double max_deg = 0;
  };
  struct ThicknessNotPositive {};
  struct AngleFromVertical {
    std::string reading;
    double measured_deg = 0;
    double drawn_deg = 0;
  };
  struct FaceOff {
    std::string reading;
    std::string face;
    double distance_mm = 0;
  };
  struct TiltOutOfRange {
    double tilt_deg = 0;
    double max_tilt_deg = 0;
  };
  std::variant<NoReadings, CutWidthNotPositive, ReadingNotPositive, CutWidthImplausible, AngleOutOfRange,
               ThicknessNotPositive, AngleFromVertical, FaceOff, TiltOutOfRange>
      value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

// "plasma cutting", "laser cutting", "milling", "waterjet cutting": the words
// for a process inside a sentence.
std::string_view process_words(Process p);

std::string fmt_core_error(const CoreError& e);
std::string fmt_generate_error(const GenerateError& e);
std::string fmt_coupon_error(const CouponError& e);

// Io for the variants that carry a failed file operation, invalid otherwise.
// Every GenerateError and CouponError is invalid.
AppErrorKind app_error_kind(const CoreError& e);
AppErrorKind app_error_kind(const JobFileError& e);

}  // namespace torvane::core
