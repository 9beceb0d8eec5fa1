// The user texts of the store, generate and coupon errors, with their numbers
// rounded to the decimals each text gives, and the app error kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/errors.hpp"

namespace {
using namespace torvane::core;
namespace geometry = torvane::geometry;

// Gives each message an invented path (f0, f1, and so on) after the prefix. No expected text below
// contains such a path, so a formatter that let a path slip into its sentence would fail here.
geometry::field_problem_list problems(const std::vector<std::string>& messages, std::string_view prefix = "") {
  auto list = geometry::new_field_problem_list(prefix);
  for (std::size_t i = 0; i < messages.size(); ++i) geometry::push_field_problem(list, "f" + std::to_string(i), messages[i]);
  return list;
}

// Both the order and the full stops matter: the Problems case below expects these two messages one
// after the other, each as it stands, behind a single lead-in.
const std::vector<std::string> two_problems = {
    "Enter the bed's X and Y travel. Both must be greater than 0.",
    "Set the smallest offcut to between 50% and 100% of its size."};

// Checks the sentence and the kind of each error together. Only the failed write is `io`; a file
// that can't be read because of its old schema counts as `invalid`, like bad settings. The Io case
// shows the path in full, while the Load case cuts /data/stock.json down to stock.json.
TEST(CoreErrorText, EveryVariant) {
  struct Case {
    CoreError error;
    std::string text;
    AppErrorKind kind;
  };
  const std::vector<Case> cases = {
      {{CoreError::Io{{"/data/costs.json.tmp", {}, "Permission denied"}}},
       "Torvane couldn't save /data/costs.json.tmp: Permission denied. Check that you can write to that folder.",
       AppErrorKind::io},
      {{CoreError::Problems{problems(two_problems, "post.")}},
       "Fix these settings first: Enter the bed's X and Y travel. Both must be greater than 0. Set the smallest "
       "offcut to between 50% and 100% of its size.",
       AppErrorKind::invalid},
      {{CoreError::NoPreset{"mild-steel-k3x9"}}, "There's no preset with the ID mild-steel-k3x9.",
       AppErrorKind::invalid},
      {{CoreError::Encode{{"path contains invalid UTF-8 characters"}}},
       "Torvane couldn't write these settings (path contains invalid UTF-8 characters).", AppErrorKind::invalid},
      {{CoreError::NoMachine{"router-0a1b"}}, "There's no other machine with the id router-0a1b.",
       AppErrorKind::invalid},
      {{CoreError::Load{{"/data/stock.json", {SettingsLoadError::Old{0}}}}},
       "stock.json uses an old format (schema 0) that this version of Torvane can't read", AppErrorKind::invalid},
  };
  // EXPECT lets the loop go on after a mismatch, so one run shows every wrong text. The kind check
  // prints the expected sentence because an enum value alone wouldn't tell which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_core_error(c.error), c.text);
    EXPECT_EQ(app_error_kind(c.error), c.kind) << c.text;
  }
}

// Joining neither sorts nor drops repeats: "One." given twice is printed twice. An empty list
// gives an empty string, without a stray space.
TEST(CoreErrorText, ProblemsAreJoinedBySingleSpaces) {
  EXPECT_EQ(join_field_problems(problems({"One."})), "One.");
  EXPECT_EQ(join_field_problems(problems({"One.", "Two.", "One."})), "One. Two. One.");
  EXPECT_EQ(join_field_problems(problems({})), "");
}

// The two process cases use four different processes, so the word for each is checked once. The
// preset's process comes first and the machine's second; since the two differ in both cases,
// swapping them in the sentence would show.
TEST(GenerateErrorText, EveryVariant) {
  const std::vector<std::pair<GenerateError, std::string>> cases = {
      {{GenerateError::PresetInvalid{problems({"Set the cut speed.", "Set the kerf."})}},
       "The preset isn't valid. Set the cut speed. Set the kerf."},
      {{GenerateError::MachineInvalid{problems({"Enter the bed's X and Y travel."})}},
       "The machine profile isn't valid. Enter the bed's X and Y travel."},
      {{GenerateError::NoParts{}}, "No parts are on the sheet. Place parts before generating."},
      {{GenerateError::ProcessMismatch{Process::Laser, Process::Plasma}},
       "This preset is for laser cutting, but the machine is set up for plasma cutting. Choose a preset made for "
       "this machine."},
      {{GenerateError::ProcessMismatch{Process::Mill, Process::Waterjet}},
       "This preset is for milling, but the machine is set up for waterjet cutting. Choose a preset made for this "
       "machine."},
      {{GenerateError::StockThickness{}},
       "The stock's measured thickness is more than a quarter off the preset's. Measure it again, or pick a preset "
       "made for this stock."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(fmt_generate_error(error), text);
}

// The decimals differ by variant: a kerf has three (12.9 becomes 12.900, and -0.25 keeps its
// sign), a face distance two, and a measured angle or tilt one (57.04 becomes 57.0, 47.26 becomes
// 47.3). The value in AngleOutOfRange, 44.6, does not appear in its text, which states only the
// limits.
TEST(CouponErrorText, EveryVariantWithItsDecimals) {
  const std::vector<std::pair<CouponError, std::string>> cases = {
      {{CouponError::NoReadings{}}, "Enter at least one measurement."},
      {{CouponError::CutWidthNotPositive{}}, "The kerf the coupon was cut with must be greater than 0."},
      {{CouponError::ReadingNotPositive{"square width"}}, "The square width must be a number greater than 0."},
      {{CouponError::CutWidthImplausible{"slot width", 12.9}},
       "The slot width gives a kerf of 12.900 mm, which can't be right. Check the number and the units."},
      {{CouponError::CutWidthImplausible{"slot length", -0.25}},
       "The slot length gives a kerf of -0.250 mm, which can't be right. Check the number and the units."},
      {{CouponError::AngleOutOfRange{44.6}}, "The coupon's angle must be more than 0° and at most 45°."},
      {{CouponError::ThicknessNotPositive{}}, "The preset's thickness must be greater than 0."},
      {{CouponError::AngleFromVertical{"V side's angle", 57.04, 30}},
       "The V side's angle is 57.0°, but the coupon is drawn at 30.0°. Measure it from vertical."},
      // 2.675 is stored a little below 2.675, so correct rounding gives 2.67.
      {{CouponError::FaceOff{"land", "Y Top", 2.675}},
       "The land puts the Y Top face 2.67 mm from where it belongs, more than a bevel coupon comes out. If the V "
       "side is wider at the top than at the bottom, the head leans the other way: change Positive A Leans in "
       "Machine settings and cut it again. Otherwise check the number and the units."},
      {{CouponError::TiltOutOfRange{47.26, 45}},
       "This angle would need a tilt of 47.3°, and a bevel table holds 0° to 45°."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(fmt_coupon_error(error), text);
}

}  // namespace
