/*
 * Checks AppError from three sides: the names of its kinds, the conversion of lower-layer errors
 * into it, and its log line and JSON form. The conversion test is a table whose expected texts
 * come from the lower layers' own formatters, so a reworded message there does not break it, while
 * a changed kind does. The logging test starts a file log in a fresh folder with a fixed clock and
 * reads the file back.
 */
#include "app/app_error.hpp"

#include <gtest/gtest.h>

#include "app/services/log.hpp"
#include "app/tests/log_fixture.hpp"

namespace torvane::app {
namespace {

using namespace testing;

// Used by the rows whose variants carry a problem list, so that none of them is tested with an
// empty one.
geometry::field_problem_list one_problem() {
  geometry::field_problem_list list = geometry::new_field_problem_list("");
  geometry::push_field_problem(list, "name", "Give the machine a name.");
  return list;
}

// Only the path varies between rows; the error code is the same for all, so a row's expected kind
// comes from the variant that wraps it and not from the code.
base::FileError file_error(const char* path) {
  return base::FileError{path, std::make_error_code(std::errc::permission_denied), "Permission denied"};
}

core::SettingsFileError load_error() {
  return core::SettingsFileError{"machine.json", core::SettingsLoadError{core::SettingsLoadError::NoSchema{}}};
}

TEST(AppError, KindsHaveTheirLogAndJsonNames) {
  struct Case {
    ErrorKind kind;
    std::string_view name, json;
  };
  // The log uses the enumerator's own spelling, the JSON form lower case with underscores, as
  // NotFound and "not_found" show.
  const Case cases[] = {
      {ErrorKind::Locked, "Locked", "locked"},
      {ErrorKind::Invalid, "Invalid", "invalid"},
      {ErrorKind::NotFound, "NotFound", "not_found"},
      {ErrorKind::Io, "Io", "io"},
      {ErrorKind::Unreachable, "Unreachable", "unreachable"},
      {ErrorKind::Busy, "Busy", "busy"},
      {ErrorKind::Internal, "Internal", "internal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_kind_name(c.kind), c.name);
    EXPECT_EQ(error_kind_json_name(c.kind), c.json);
  }
}

TEST(AppError, EveryLowerErrorVariantConvertsWithItsKindAndText) {
  using core::AdminPinError;
  using core::CoreError;
  using core::GenerateError;
  using core::JobFileError;
  // One row: the variant's name only labels a failure, got is the converted error, and text and
  // kind are what it must hold.
  struct Case {
    std::string_view variant;
    AppError got;
    std::string text;
    ErrorKind kind;
  };
  // The text is made before the conversion, since std::move may leave e without its contents;
  // job_case, pin_case and generate_case keep the same order for that reason.
  auto core_case = [](std::string_view v, CoreError e, ErrorKind k) {
    std::string text = core::fmt_core_error(e);
    return Case{v, app_error_from_settings_write_error(std::move(e)), text, k};
  };
  auto job_case = [](std::string_view v, JobFileError e, ErrorKind k) {
    std::string text = core::fmt_job_file_error(e);
    return Case{v, app_error_from_job_load_error(std::move(e)), text, k};
  };
  // Takes no kind: each PIN error must become Invalid, even Store and Read, which wrap a file
  // error that is Io when it comes as CoreError::Io.
  auto pin_case = [](std::string_view v, AdminPinError e) {
    std::string text = core::fmt_admin_pin_error(e);
    return Case{v, app_error_from_pin_error(std::move(e)), text, ErrorKind::Invalid};
  };
  auto stock_case = [](std::string_view v, core::StockError e, ErrorKind k) {
    std::string text = core::fmt_stock_error(e);
    return Case{v, app_error_from_stock_error(e), text, k};
  };
  auto generate_case = [](std::string_view v, GenerateError e) {
    std::string text = core::fmt_generate_error(e);
    return Case{v, app_error_from_generate_error(std::move(e)), text, ErrorKind::Invalid};
  };
  auto folder_case = [](std::string_view v, post::TableFolderError e, ErrorKind k) {
    std::string text = post::fmt_table_folder_error(e);
    return Case{v, app_error_from_table_folder_error(e), text, k};
  };
  using post::TableFolderError;
  // The kind follows what went wrong and not the error type: a missing piece or cut is NotFound
  // but a used-up piece Invalid, and an absent table folder is Unreachable but a failed write into
  // it Io.
  const Case cases[] = {
      core_case("CoreError::Io", {CoreError::Io{file_error("/d/machine.json")}}, ErrorKind::Io),
      core_case("CoreError::Problems", {CoreError::Problems{one_problem()}}, ErrorKind::Invalid),
      core_case("CoreError::NoPreset", {CoreError::NoPreset{"p1"}}, ErrorKind::Invalid),
      core_case("CoreError::Encode", {CoreError::Encode{base::Error{"NaN"}}}, ErrorKind::Invalid),
      core_case("CoreError::NoMachine", {CoreError::NoMachine{"m1"}}, ErrorKind::Invalid),
      core_case("CoreError::Load", {CoreError::Load{load_error()}}, ErrorKind::Invalid),
      job_case("JobFileError::Io", {JobFileError::Io{file_error("/jobs/a.torvane")}}, ErrorKind::Io),
      job_case("JobFileError::Load", {JobFileError::Load{load_error()}}, ErrorKind::Invalid),
      pin_case("AdminPinError::Store", {AdminPinError::Store{CoreError{CoreError::Io{file_error("/d/admin.json")}}}}),
      pin_case("AdminPinError::BadPin", {AdminPinError::BadPin{}}),
      pin_case("AdminPinError::NoPin", {AdminPinError::NoPin{}}),
      pin_case("AdminPinError::AlreadySet", {AdminPinError::AlreadySet{}}),
      pin_case("AdminPinError::WrongPin", {AdminPinError::WrongPin{}}),
      pin_case("AdminPinError::Load", {AdminPinError::Load{core::SettingsLoadError{core::SettingsLoadError::NoSchema{}}}}),
      pin_case("AdminPinError::Damaged", {AdminPinError::Damaged{"bad salt"}}),
      pin_case("AdminPinError::Read", {AdminPinError::Read{file_error("/d/admin.json")}}),
      pin_case("AdminPinError::Hash", {AdminPinError::Hash{"out of memory"}}),
      generate_case("GenerateError::PresetInvalid", {GenerateError::PresetInvalid{one_problem()}}),
      generate_case("GenerateError::MachineInvalid", {GenerateError::MachineInvalid{one_problem()}}),
      generate_case("GenerateError::NoParts", {GenerateError::NoParts{}}),
      generate_case("GenerateError::ProcessMismatch",
                    {GenerateError::ProcessMismatch{core::Process::Laser, core::Process::Plasma}}),
      generate_case("GenerateError::StockThickness", {GenerateError::StockThickness{}}),
      stock_case("StockError::PieceMissing", {core::StockError::PieceMissing{}}, ErrorKind::NotFound),
      stock_case("StockError::PieceUsedUp", {core::StockError::PieceUsedUp{"S-0001"}}, ErrorKind::Invalid),
      stock_case("StockError::CutAgain", {core::StockError::CutAgain{"S-0001"}}, ErrorKind::Invalid),
      stock_case("StockError::RemnantUsed", {core::StockError::RemnantUsed{"R-0001"}}, ErrorKind::Invalid),
      stock_case("StockError::CutMissing", {core::StockError::CutMissing{}}, ErrorKind::NotFound),
      stock_case("StockError::Message", {core::StockError::Message{"Give the material."}}, ErrorKind::Invalid),
      folder_case("TableFolderError::CheckFailed", {TableFolderError::CheckFailed{"Line 1: x."}}, ErrorKind::Invalid),
      folder_case("TableFolderError::NoFolder", {TableFolderError::NoFolder{}}, ErrorKind::Unreachable),
      folder_case("TableFolderError::FolderUnreachable", {TableFolderError::FolderUnreachable{"/mnt/table"}},
                  ErrorKind::Unreachable),
      folder_case("TableFolderError::WriteFailed", {TableFolderError::WriteFailed{"/mnt/table/a.nc", "Disk full"}},
                  ErrorKind::Io),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.kind, c.kind) << c.variant;
    EXPECT_EQ(c.got.message, c.text) << c.variant;
    // Without this, a formatter and a conversion that both gave an empty text would pass the
    // comparison above.
    EXPECT_FALSE(c.got.message.empty()) << c.variant;
  }
}

TEST(AppError, MakingOneLogsOneWarnLineWithItsKind) {
  const auto dir = fresh_folder();
  // Declared outside the block so that it can be compared after the log handle is gone.
  AppError busy;
  {
    LogOptions options;
    // The fixed clock decides both the file name, torvane.2025-03-14.log, and the time stamp at
    // the start of the line.
    options.clock = [] { return utc(2025, 3, 14, 8, 0, 0); };
    auto handle = start_file_logging(dir, options);
    ASSERT_TRUE(handle);
    // No logging call stands here: making the error has to write the line by itself.
    busy = new_app_error_from_str("Arrange is already running.", ErrorKind::Busy);
  }
  EXPECT_EQ(busy, (AppError{"Arrange is already running.", ErrorKind::Busy}));
  const auto lines = file_lines(dir / "torvane.2025-03-14.log");
  // Stops the test on any other count, since lines[0] below needs a line to read.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "2025-03-14T08:00:00.000000Z  WARN torvane_app::error: Arrange is already running. kind=Busy");
}

// Starts no file log, so making an error must not depend on one.
TEST(AppError, WithoutAFileLogTheErrorIsMadeTheSameWay) {
  EXPECT_EQ(new_app_error("Torvane couldn't read a.dxf: gone.", ErrorKind::Io),
            (AppError{"Torvane couldn't read a.dxf: gone.", ErrorKind::Io}));
}

TEST(AppError, JsonFormHasKindFirstAndAnEscapedMessage) {
  // Compared as whole text and not parsed, so the order of the keys and the absence of spaces
  // count too.
  EXPECT_EQ(app_error_json({"Arrange is already running.", ErrorKind::Busy}),
            R"({"kind":"busy","message":"Arrange is already running."})");
  // The message holds real quotes, a backslash and a line break; the raw string on the expected
  // side spells each as its two-character escape.
  EXPECT_EQ(app_error_json({"Can't reach \"T:\\cut\".\n", ErrorKind::Unreachable}),
            R"({"kind":"unreachable","message":"Can't reach \"T:\\cut\".\n"})");
  EXPECT_EQ(app_error_json({"That autosave is gone.", ErrorKind::NotFound}),
            R"({"kind":"not_found","message":"That autosave is gone."})");
}

}  // namespace
}  // namespace torvane::app
