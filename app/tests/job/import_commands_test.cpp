/*
 * Runs the import, part edit and layout check commands against an in-memory AppState, mostly by
 * direct calls. A drawing passes through import_files, which either stores its parts at once,
 * parks the file under a pending id, or reports a failure; resolve_import then settles a parked
 * file by that id. Edits and layout checks work on parts that are already in the state, so those
 * tests insert a fixture plate first. State is inspected through lock_inner. The last test sends
 * the same commands through dispatch_app_command to pin the JSON answers.
 */
#include "app/job/import_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/dispatch.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/forms_part_fixture.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using namespace std::chrono_literals;

std::filesystem::path drawing(const char* name) {
  return std::filesystem::path(TORVANE_TEST_DATA) / "import" / name;
}

// A wrong alternative records a failure but does not stop the test, so the static default stands
// in and the caller never dereferences null. T must be default constructible. On a match the
// reference points into outcome, which therefore has to outlive it.
template <class T>
const T& as(const forms::ImportOutcome& outcome) {
  EXPECT_TRUE(std::holds_alternative<T>(outcome));
  static const T none{};
  const T* got = std::get_if<T>(&outcome);
  return got ? *got : none;
}

// The guard is a temporary that ends with the return statement, so the count is a snapshot and no
// lock is left held.
std::size_t parts_kept(AppState& state) { return lock_inner(state)->parts.size(); }

bool has_code(const std::vector<geometry::Issue>& issues, geometry::IssueCode code) {
  return std::any_of(issues.begin(), issues.end(), [code](const auto& i) { return i.code == code; });
}

// A file goes straight in only when it has one part and known units; several parts or missing
// units make it wait for a choice. No closed shape at all is a failure.
TEST(ImportFiles, EachFileEndsImportedWaitingOrFailed) {
  struct Case {
    const char* file;
    std::size_t index;  // of the outcome's alternative
    std::uint64_t parts;
    bool units_missing;
    // Sizes the waiting file would have under each reading, in millimetres. Without units a 100 by
    // 50 drawing gives 2540 by 1270 as inches, since 100 * 25.4 = 2540. With units known both
    // readings agree, as in 90 by 30.
    std::vector<double> as_inches;
    std::vector<double> as_mm;
  } cases[] = {
      {"one_part_mm.dxf", 0, 1, false, {}, {}},
      {"one_part_no_units.dxf", 1, 1, true, {2540, 1270}, {100, 50}},
      {"two_parts_mm.dxf", 1, 2, false, {90, 30}, {90, 30}},
      {"two_parts_no_units.dxf", 1, 2, true, {254, 127}, {10, 5}},
      {"open_line_only.dxf", 3, 0, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    AppState state;
    auto outcomes = import_files(state, {drawing(c.file)});
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_EQ(outcomes[0].index(), c.index);
    if (c.index == 0) {
      const auto& done = as<forms::ImportedFile>(outcomes[0]);
      EXPECT_EQ(done.file_name, c.file);
      ASSERT_EQ(done.parts.size(), 1u);
      EXPECT_EQ(done.parts[0].w_mm, 100);
      EXPECT_EQ(lock_inner(state)->parts.count(done.parts[0].id), 1u);
    } else if (c.index == 1) {
      const auto& wait = as<forms::ImportNeedsChoice>(outcomes[0]);
      EXPECT_EQ(wait.part_count, c.parts);
      EXPECT_EQ(wait.units_missing, c.units_missing);
      ASSERT_EQ(wait.as_inches.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(wait.as_inches[i], c.as_inches[i], 1e-9);
        EXPECT_NEAR(wait.as_mm[i], c.as_mm[i], 1e-9);
      }
      // A waiting file must not add parts yet; it sits in pending_imports, keyed by the text form
      // of its pending id.
      EXPECT_EQ(parts_kept(state), 0u);
      EXPECT_EQ(lock_inner(state)->pending_imports.count(base::uuid_text(wait.pending_id)), 1u);
    } else {
      EXPECT_EQ(as<forms::ImportFailed>(outcomes[0]).message,
                "open_line_only.dxf has no closed shapes to cut. Check the export settings in CAD.");
      EXPECT_EQ(parts_kept(state), 0u);
    }
  }
}

// Outcomes come back in the order of the paths, one for each, and a failure does not end the
// batch. The junk file's message is checked only up to its name, because the rest is the reader's
// own reason.
TEST(ImportFiles, AFileThatCannotBeReadFailsAndTheNextIsStillImported) {
  base::testing::TempFolder folder;
  std::ofstream(folder.path() / "junk.dxf") << "this is no drawing";
  AppState state;
  auto outcomes = import_files(state, {folder.path() / "missing.dxf", folder.path() / "junk.dxf",
                                       drawing("one_part_mm.dxf")});
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(as<forms::ImportFailed>(outcomes[0]).message,
            "Torvane couldn't read missing.dxf: No such file or directory.");
  EXPECT_TRUE(as<forms::ImportFailed>(outcomes[1]).message.starts_with("junk.dxf: "));
  EXPECT_EQ(as<forms::ImportedFile>(outcomes[2]).parts.size(), 1u);
  EXPECT_EQ(parts_kept(state), 1u);
}

// The drawing's narrower part is 4 units wide: 4 mm when mm is chosen, 101.6 mm for inches. With
// no choice the size is also read as inches, but the notice stays on the file and on each part,
// since nobody confirmed the units.
TEST(ResolveImport, ChosenUnitsDropTheMissingUnitsNoticeElseEveryPartCarriesIt) {
  struct Case {
    std::optional<core::WorkUnits> units;
    bool notice_kept;
    double first_width;
  } cases[] = {
      {core::WorkUnits::mm, false, 4},
      {core::WorkUnits::in, false, 4 * 25.4},
      {std::nullopt, true, 4 * 25.4},
  };
  for (const auto& c : cases) {
    AppState state;
    auto waiting = import_files(state, {drawing("two_parts_no_units.dxf")});
    const base::Uuid id = as<forms::ImportNeedsChoice>(waiting[0]).pending_id;
    auto resolved = resolve_import(state, id, c.units, true);
    ASSERT_TRUE(resolved.has_value());
    const auto& done = as<forms::ImportedFile>(*resolved);
    ASSERT_EQ(done.parts.size(), 2u);
    EXPECT_EQ(has_code(done.notices, geometry::IssueCode::UnitsMissing), c.notice_kept);
    // Taking the smaller width keeps the check independent of the order in which the two parts
    // come back.
    EXPECT_NEAR(std::min(done.parts[0].w_mm, done.parts[1].w_mm), c.first_width, 1e-9);
    for (const auto& part : done.parts) {
      EXPECT_EQ(has_code(part.issues, geometry::IssueCode::UnitsMissing), c.notice_kept);
      // Part ids are fresh per import, so an issue must point to the id of the part that carries
      // it.
      for (const auto& i : part.issues) EXPECT_EQ(i.part_id, part.id);
    }
    auto inner = lock_inner(state);
    EXPECT_EQ(inner->parts.size(), 2u);
    EXPECT_TRUE(inner->pending_imports.empty());
  }
}

// Importing one file twice parks two separate imports. Cancelling one leaves the other usable, so
// the two parts counted come from the accepted one alone. Accepting and cancelling both use up the
// id, and a second answer to either is NotFound.
TEST(ResolveImport, AnImportIsSettledOnceCancelledOrNot) {
  AppState state;
  auto waiting = import_files(state, {drawing("two_parts_mm.dxf"), drawing("two_parts_mm.dxf")});
  const base::Uuid kept = as<forms::ImportNeedsChoice>(waiting[0]).pending_id;
  const base::Uuid dropped = as<forms::ImportNeedsChoice>(waiting[1]).pending_id;
  EXPECT_NE(kept, dropped);
  auto cancelled = resolve_import(state, dropped, std::nullopt, false);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(as<forms::ImportCancelled>(*cancelled).file_name, "two_parts_mm.dxf");
  ASSERT_TRUE(resolve_import(state, kept, std::nullopt, true).has_value());
  EXPECT_EQ(parts_kept(state), 2u);
  for (const base::Uuid& id : {kept, dropped}) {
    auto again = resolve_import(state, id, std::nullopt, true);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(again.error().message, "That import was already finished. Add the file again.");
  }
}

// Both refusals, an edit with no changes and an unknown part, must leave the part count at 1. A
// real edit stores its result under a new id and leaves the original equal to what it was, so
// copies that refer to the old id keep their shape.
TEST(EditPart, AnEditMakesANewPartBesideTheOldOne) {
  AppState state;
  const auto plate = forms::fixture::plate_with_hole(forms::fixture::round_hole(5));
  lock_inner(state)->parts.emplace(plate.id, plate);

  auto empty = edit_part(state, plate.id, {});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind, ErrorKind::Invalid);
  EXPECT_EQ(empty.error().message, "Pick what to change first.");

  auto unknown = edit_part(state, base::fresh_uuid_v4(), forms::PartEdit{.holes = {7}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "That part isn't open any more. Import it again.");
  EXPECT_EQ(parts_kept(state), 1u);

  auto edited = edit_part(state, plate.id, forms::PartEdit{.holes = {7}});
  ASSERT_TRUE(edited.has_value());
  EXPECT_NE(edited->id, plate.id);
  EXPECT_EQ(edited->hole_count, 0u);
  auto inner = lock_inner(state);
  ASSERT_EQ(inner->parts.size(), 2u);
  EXPECT_EQ(inner->parts.at(plate.id), plate);
  EXPECT_TRUE(inner->parts.at(edited->id).holes.empty());
}

// Each call makes a fresh instance id, so two copies of one part stay distinct when a drag is
// matched against the kept layout.
geometry::Instance copy_at(const base::Uuid& part, double x, double y) {
  geometry::Instance copy;
  copy.id = base::fresh_uuid_v4();
  copy.part_id = part;
  copy.placed = geometry::Placement{x, y, 0, false, 0};
  return copy;
}

// check_moving compares the dragged copies with the layout that the last check_layout kept; before
// any check there is nothing to compare with, so it finds nothing.
TEST(CheckLayout, KeepsTheLayoutThatTheDragChecksUse) {
  AppState state;
  const auto plate = forms::fixture::plate_with_hole(std::nullopt);
  lock_inner(state)->parts.emplace(plate.id, plate);
  const auto a = copy_at(plate.id, 100, 100);
  const auto b = copy_at(plate.id, 150, 100);  // half over a

  EXPECT_TRUE(check_moving(state, {a}, true).empty());  // nothing checked yet

  forms::LayoutDto layout;
  layout.sheet.w_mm = 1000;
  layout.sheet.l_mm = 500;
  layout.spacing_mm = 2;
  layout.instances = {a, b};
  const auto findings = check_layout(state, layout);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0].kind, nest::ConflictKind::Overlap);

  auto moved_away = b;
  moved_away.placed->x_mm = 400;
  // The kept layout still has b overlapping a, yet moving b to x = 400 gives no finding: the
  // position passed in counts, not the kept one. Passing b at its old place then reports the
  // overlap again, so the drag check did not change the kept layout.
  EXPECT_TRUE(check_moving(state, {moved_away}, true).empty());
  const auto still = check_moving(state, {b}, true);
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0].kind, nest::ConflictKind::Overlap);
  {
    auto inner = lock_inner(state);
    ASSERT_TRUE(inner->checked_layout);
    // The layout sent here sets no recut clearance, so this pins the value the kept context holds
    // without one.
    EXPECT_EQ(inner->checked_layout->context.recut_clearance, 12.7);
  }
}

// A pipe has no end to read to: it is refused at once, not waited on.
TEST(ImportFiles, APipeIsRefusedWithoutWaitingForItsWriter) {
  base::testing::TempFolder folder;
  const auto pipe = folder.path() / "pipe.dxf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  AppState state;
  // The async policy forces a real thread; a deferred task would never report ready from wait_for.
  // The pipe path and the state are declared before the future, whose destructor joins the thread,
  // so both outlive the import.
  auto importing = std::async(std::launch::async, [&] { return import_files(state, {pipe}); });
  ASSERT_EQ(importing.wait_for(10s), std::future_status::ready);
  auto outcomes = importing.get();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(as<forms::ImportFailed>(outcomes[0]).message, "pipe.dxf isn't a file.");
}

// Goes through the command handler as the page does: success is status 200 with an array of
// outcomes, and a refusal is 400 with kind and message.
TEST(ImportCommands, ThePageGetsOutcomesAndErrorsAsJson) {
  AppContext app;
  app.state.store(std::make_shared<AppState>());
  testing::FakeCalls page;
  auto handler = [&app](shell::Call call) { return dispatch_app_command(app, std::move(call)); };
  nlohmann::json paths = {{"paths", {drawing("one_part_mm.dxf").string()}}};
  auto imported = testing::answer_of(page.send(handler, "import_files", paths.dump()));
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->status, 200);
  const auto body = nlohmann::json::parse(imported->body);
  EXPECT_EQ(body[0]["kind"], "imported");
  // The outline is a flat list of x, y pairs. A 100 by 50 part runs from -50 to 50 and from -25 to
  // 25, so it is centred on the origin.
  EXPECT_EQ(body[0]["parts"][0]["outline"], nlohmann::json::parse("[-50,-25,50,-25,50,25,-50,25]"));

  // The new state has no pending imports, so any well-formed id takes the NotFound path instead of
  // failing as a bad argument.
  auto missing = testing::answer_of(page.send(
      handler, "resolve_import", R"({"pending_id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","accept":true})"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, R"({"kind":"not_found","message":"That import was already finished. Add the file again."})");
}

}  // namespace
}  // namespace torvane::app
