// The recorded answers under data/forms/answers/: each file holds the compact
// text one answer record is written as, so that the page's tests type what
// the program really sends (and tools/checks/forms_answers.py judges them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/answer.hpp"
#include "app/forms/generate_forms.hpp"
#include "app/forms/job_forms.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/forms/machine_forms.hpp"
#include "app/forms/stock_forms.hpp"
#include "app/forms/sync_forms.hpp"
#include "app/forms/part_forms.hpp"
#include "app/tests/forms_generate_fixture.hpp"
#include "app/tests/forms_job_fixture.hpp"
#include "app/tests/forms_machine_fixture.hpp"
#include "app/tests/forms_stock_fixture.hpp"
#include "app/tests/forms_part_fixture.hpp"
#include "app/tests/log_fixture.hpp"

namespace torvane::app::forms {
namespace {

// Builds sample answers in memory, turns each into compact text with its form's writer, and
// compares that text with a recorded file. The two helpers supply a notice and a part that several
// answers share, so a change to either alters more than one file. The test fills its samples
// first, then calls the writers while building one table of file names and texts, and last walks
// that table. With the recording variable set, the same table is written to disk before the
// comparison, so both steps work on identical text.
geometry::Issue units_notice() {
  geometry::Issue issue;
  issue.severity = geometry::Severity::Warning;
  issue.code = geometry::IssueCode::UnitsMissing;
  issue.message = "The drawing doesn't say its units, so Torvane read it in millimetres.";
  return issue;
}

PartInfo recorded_part() {
  PartInfo info = fixture::plate_info(fixture::plate_with_hole(fixture::round_hole(5)));
  info.issues = {units_notice()};
  // units_notice leaves the part id unset. Here the notice is tied to this part, while the
  // imported-file answer also carries an untied one, so both forms are recorded.
  info.issues[0].part_id = info.id;
  // 0.0625 is 1/16 and 12.5 is 25/2, both exact in binary, so their decimal text has no rounding
  // tail.
  info.issues[0].at = kernel::P{0.0625, 12.5};
  // One absent diameter beside one mark records how a missing entry inside a list is written.
  info.mark_diameters = {std::nullopt};
  info.marks = {{-10, 0, 10, 0}};
  // 0.0001 is the smallest power of ten that printf's %g still writes without an exponent, so it
  // pins how small numbers are spelled.
  info.open_lines = {{0, -20, 0.0001, -22.5}};
  FeatureInfo drill;
  drill.kind = geometry::FeatureKind::Drill;
  drill.layer = "DRILL 6";
  drill.depth_mm = 4.5;
  // Needs the plate to have a hole, since the drill takes over the first hole's outline.
  drill.outline = info.holes[0];
  drill.closed = true;
  drill.diameter_mm = 10;
  info.features = {drill};
  // The outline is a flat list of x and y: ten numbers make five points, and the last repeats the
  // first (-50, -25) to close a 100 by 50 rectangle.
  info.sides = {SideInfo{1, 0, 4, {-50, -25, 50, -25, 50, 25, -50, 25, -50, -25}}};
  info.bevels = {geometry::EdgeBevel{1, 2, geometry::Bevel{geometry::Bevel::YTop{22.5, 1.5}}}};
  return info;
}

// A file name in the table is also the name on disk, so renaming an entry means renaming its file.
// The import outcome gets one file for each of the four results built here: imported, needs a
// choice, cancelled and failed.
TEST(FormsRecordedAnswers, EachFileIsWhatItsWriterWrites) {
  ImportNeedsChoice choice;
  choice.pending_id = *base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  choice.file_name = "brackets.dxf";
  choice.units_missing = true;
  choice.part_count = 3;
  // The same drawing read both ways: 100 x 25.4 = 2540 and 50 x 25.4 = 1270, so the two sizes
  // agree with each other.
  choice.as_inches = {2540, 1270};
  choice.as_mm = {100, 50};
  // These two ids recur in the placements, the conflicts and the job's stock.
  const base::Uuid a = *base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  const base::Uuid b = *base::read_uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  ArrangeResult arranged;
  // The first copy is placed and the second has no placement, which is why the unplaced count
  // below is 1 and the warning speaks of one copy.
  arranged.placements.pairs = {{a, geometry::Placement{1250.25, 612.5, 90, false, 0}}, {b, std::nullopt}};
  arranged.utilization = 0.4375;
  arranged.unplaced = 1;
  arranged.warning = "1 copy didn't fit on the sheets.";
  // The pairs are seconds and nanoseconds: 2025-03-01T10:15:30Z, and exactly 86400 s later with
  // 0.125 s added. One whole and one fractional time record both spellings.
  const base::Timestamp created{1740824130, 0}, modified{1740910530, 125'000'000};
  OpenedJob opened{fixture::job_doc(), {recorded_part()}, "/home/u/jobs/brackets.torvane",
                   {other_machine_warning("Plasma A", "Plasma B")}};
  opened.doc.stock = b;
  opened.doc.offcuts = true;
  opened.doc.thickness_mm = 6.35;
  // The document keeps its creation time as text, while the saved-job answer takes the timestamp
  // itself. Both come from the same value.
  opened.doc.created = base::timestamp_text(created);
  // The writers run while this table is built, so changes to the samples must come before it;
  // later ones would not reach the texts.
  const std::pair<std::string, std::string> recorded[] = {
      {"opened_job.json", write_answer(opened)},
      {"saved_job.json", write_answer(SavedJob{"/home/u/jobs/brackets.torvane", created, modified})},
      {"recent_entries.json",
       write_answer(std::vector<RecentEntry>{{"/home/u/jobs/brackets.torvane", "Brackets", modified, true},
                                             {"/media/u/USB/old.torvane", "Old plate", created, false}})},
      {"autosave_entries.json",
       write_answer(std::vector<core::AutosaveEntry>{
           {fixture::job_doc().id, "Brackets", modified,
            "/home/u/.local/share/com.marrowfield.torvane/autosave/0f8fad5b-d9cb-469f-a165-70867728950e.json"}})},
      {"layout_conflicts.json",
       write_answer(std::vector<nest::LayoutConflict>{
           {a, b, nest::ConflictKind::TooClose, {400.5, 220.25}, 3.125},
           {b, std::nullopt, nest::ConflictKind::OffSheet, {2990.5, 0}, 0}})},
      {"arrange_progress.json", write_answer(nest::ArrangeProgress{3, 10, 0.25, 1.5})},
      {"arrange_result.json", write_answer(arranged)},
      {"app_error.json",
       app_error_json(AppError{"That part isn't open any more. Import it again.", ErrorKind::NotFound})},
      {"import_outcome_imported.json",
       write_answer(ImportOutcome{ImportedFile{"plate.dxf", {recorded_part()}, {units_notice()}}})},
      {"import_outcome_needs_choice.json", write_answer(ImportOutcome{choice})},
      {"import_outcome_cancelled.json", write_answer(ImportOutcome{ImportCancelled{"plate.dxf"}})},
      {"import_outcome_failed.json",
       write_answer(ImportOutcome{ImportFailed{"plate.dxf", "plate.dxf has no closed shapes to cut. Check the "
                                                            "export settings in CAD."}})},
      {"part_info.json", write_answer(recorded_part())},
      {"generate_result.json", generate_answer(fixture::three_sheet_result())},
      {"generate_result_blocked.json", generate_answer(fixture::blocked_sheet_result())},
      {"sent_files.json",
       sent_files_answer(SentFiles{"/media/u/TABLE/Bracket__mild-steel-6mm__sheet-1-of-3.nc", 3,
                                   DriveInfo{"/media/u/TABLE", "TABLE"}})},
      {"machine_profile_plasma.json", machine_answer(fixture::plasma_table())},
      {"machine_profile_router.json", machine_answer(fixture::router())},
      {"post_file.json",
       post_file_answer(post::PostFile{"Table post", "Table post.scpost", fixture::router().post,
                                       {"The post has no OnPenDown, so torch on stays."},
                                       {"Give the file extension without a point."}})},
      {"inventory.json", inventory_answer(fixture::stock_inventory())},
      {"cuts_recorded.json",
       cuts_recorded_answer(CutsRecorded{fixture::stock_inventory(),
                                         core::RecordedCuts{fixture::stock_inventory().history, false}})},
      {"sync_outbox.json",
       sync_outbox_answer({core::sync::Record{core::sync::Kind::costs, "costs", nullptr,
                                              base::Timestamp{1740823200, 500'000'000}, false, std::nullopt},
                           core::sync::Record{core::sync::Kind::stock_item, "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                              nlohmann::json::object({{"label", "S-0001"}}),
                                              base::Timestamp{1740823200, 0}, true, 12}})},
      {"sync_info.json",
       sync_info_answer(SyncInfo{*base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"), 2, true,
                                 {CompanyMachine{"m1", fixture::plasma_table()}}, {"S-0001"}})},
      {"gcode_sample_failed.json",
       gcode_sample_answer(GcodeSample{std::nullopt, {"The machine profile isn't valid. The bed must be larger."}})},
  };
  // The macro must expand to a string literal, because it is joined to the path by literal
  // concatenation.
  const std::filesystem::path dir = TORVANE_TEST_DATA "/forms/answers";
  // After a deliberate change of a form, TORVANE_RECORD_ANSWERS=1 rewrites the
  // files from the writers.
  if (std::getenv("TORVANE_RECORD_ANSWERS") != nullptr)
    for (const auto& [file, answer] : recorded) std::ofstream(dir / file, std::ios::binary) << answer;
  // Each recording stream above is a temporary that closes at the end of its statement, so this
  // reads complete files even in a recording run. EXPECT rather than ASSERT lets one run report
  // all files that differ.
  for (const auto& [file, answer] : recorded) EXPECT_EQ(testing::file_text(dir / file), answer) << file;
}

}  // namespace
}  // namespace torvane::app::forms
