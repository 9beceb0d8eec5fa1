// The output commands: the guard over the kept programs, the numbered and
// the generated file names, the table folder's failures with no temporary
// file left, names that stay inside the table folder, the drawings of every
// sheet with the earlier cuts on the first, and the removable drive named.
#include "app/job/output_commands.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "app/job/generate_command.hpp"
#include "base/files.hpp"
#include "base/tests/temp_folder.hpp"
#include "io/export_dxf.hpp"
#include "io/export_svg.hpp"
#include "post/tests/generate_fixture.hpp"
#include "post/tests/refusing_folder.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using namespace post::testing;

// Directory order is unspecified, so a set makes the comparisons stable. Hidden files are
// included, which means a leftover temporary file would make them fail; subfolders are listed by
// name but not entered.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

std::string text_of(const fs::path& file) { return base::read_file(file).value(); }

// With no table the machine has no hot folder, which send_to_table_on refuses. The "nc" extension
// ends up in the generated names, such as a__b.nc.
core::MachineProfile output_machine(std::optional<fs::path> table) {
  core::MachineProfile machine = corpus_plasma_machine();
  machine.post.file_extension = "nc";
  machine.hot_folder = std::move(table);
  return machine;
}

// A state whose last generate kept one program per sheet of the job: the
// square's copies on sheets 0 .. sheets - 1.
void generate_sheets(AppState& state, std::uint32_t sheets, std::string name = "a") {
  // Callers set the machine first, since generating depends on it. The ASSERTs here end only this
  // helper, not the test that called it.
  const geometry::Part part = square_with_hole(1, 100.0, 40.0);
  lock_inner(state)->parts[part.id] = part;
  forms::GenerateRequest req;
  req.name = std::move(name);
  req.preset = valid_plasma_preset();
  // Job name and preset id make up the generated file name: "a" and "b" give a__b.nc for one sheet
  // and a__b__sheet-1-of-2.nc for the first of two.
  req.preset.id = "b";
  req.sheet.w_mm = 1200;
  req.sheet.l_mm = 600;
  // Copy i lies on sheet i with id number i + 1, so ids differ and each sheet has something to
  // cut. The cast to 8 bits keeps them unique only for up to 255 sheets.
  for (std::uint32_t i = 0; i < sheets; ++i)
    req.instances.push_back(post::testing::copy_at(part, static_cast<std::uint8_t>(i + 1), kernel::P{100, 100}, i));
  auto r = generate(state, std::move(req));
  ASSERT_TRUE(r) << r.error().message;
  for (const auto& entry : lock_inner(state)->generated) ASSERT_TRUE(entry);
}

void use_machine(AppState& state, core::MachineProfile machine) { lock_inner(state)->machine = std::move(machine); }

// Saving and sending share one guard: first a machine, then any programs at all, then a program
// for each sheet.
TEST(OutputCommands, RefuseUntilEverySheetHasItsProgram) {
  base::testing::TempFolder dir;
  FixedDiskList disks;
  {
    AppState bare;
    auto r = export_gcode_on(bare, dir.path() / "plate.nc", disks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The machine isn't set up yet. An admin needs to finish setup first.");
  }
  AppState state;
  use_machine(state, output_machine(dir.path()));
  // The first pass has generated nothing. The second makes two programs and drops the one at index
  // 1, which the message counts from one as sheet 2.
  for (const bool held_back : {false, true}) {
    if (held_back) {
      generate_sheets(state, 2);
      lock_inner(state)->generated[1].reset();
    }
    const std::string want = held_back ? "Sheet 2 has problems, so it has no G-code yet. Fix them and generate again."
                                       : "There's no G-code yet. Click Generate first.";
    auto saved = export_gcode_on(state, dir.path() / "plate.nc", disks);
    auto sent = send_to_table_on(state, disks);
    ASSERT_FALSE(saved);
    ASSERT_FALSE(sent);
    EXPECT_EQ(saved.error(), (AppError{want, ErrorKind::Invalid}));
    EXPECT_EQ(sent.error(), (AppError{want, ErrorKind::Invalid}));
    EXPECT_TRUE(names_in(dir.path()).empty()) << "the first sheet was written before the second was checked";
  }
}

TEST(OutputCommands, SavedUnderTheChosenNameAndSentUnderTheGeneratedNames) {
  base::testing::TempFolder dir;
  const fs::path saved_in = dir.path() / "saved", table = dir.path() / "table";
  fs::create_directory(saved_in);
  fs::create_directory(table);
  AppState state;
  use_machine(state, output_machine(table));
  generate_sheets(state, 2);
  FixedDiskList disks;

  // With two programs the sheet number goes between the chosen stem and its extension, so plate.nc
  // becomes plate__sheet-1-of-2.nc. The returned path is the first file written.
  auto saved = export_gcode_on(state, saved_in / "plate.nc", disks);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->path, saved_in / "plate__sheet-1-of-2.nc");
  EXPECT_EQ(saved->files, 2u);
  // The disk list has no mounts yet, so no drive can be named.
  EXPECT_FALSE(saved->drive);
  EXPECT_EQ(names_in(saved_in), (std::set<std::string>{"plate__sheet-1-of-2.nc", "plate__sheet-2-of-2.nc"}));
  // Returns a copy of the text and lets go of the lock after each call, so it can be used between
  // commands.
  const auto inner_gcode = [&](std::size_t i) { return lock_inner(state)->generated[i]->gcode; };
  EXPECT_EQ(text_of(saved_in / "plate__sheet-2-of-2.nc"), inner_gcode(1));

  // The table folder lies on a removable drive.
  disks.mounts.push_back({dir.path(), " TABLE ", "/dev/sdb1", "/dev/sdb"});
  // The mount point is the parent of the table folder, so the drive must be found from a path
  // below it. The label " TABLE " is reported without its outer spaces.
  auto sent = send_to_table_on(state, disks);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->path, table / "a__b__sheet-1-of-2.nc");
  EXPECT_EQ(sent->files, 2u);
  EXPECT_EQ(sent->drive, (DriveInfo{dir.path(), "TABLE"}));
  EXPECT_EQ(names_in(table), (std::set<std::string>{"a__b__sheet-1-of-2.nc", "a__b__sheet-2-of-2.nc"}));
  EXPECT_EQ(text_of(table / "a__b__sheet-1-of-2.nc"), inner_gcode(0));

  // One program keeps the chosen name.
  generate_sheets(state, 1);
  // The new generate replaced both kept programs with one, so no sheet number is added. The drive
  // is named for a plain save too, because the save folder lies under the same mount.
  auto one = export_gcode_on(state, saved_in / "single.nc", disks);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->path, saved_in / "single.nc");
  EXPECT_EQ(one->files, 1u);
  EXPECT_EQ(one->drive, (DriveInfo{dir.path(), "TABLE"}));
}

// An unset or missing folder is Unreachable, something for the settings or the connection, while a
// file that can't be written inside an existing folder is Io.
TEST(OutputCommands, TableFolderFailures) {
  base::testing::TempFolder dir;
  FixedDiskList disks;
  AppState state;
  use_machine(state, output_machine(std::nullopt));
  generate_sheets(state, 1);

  auto none = send_to_table_on(state, disks);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (AppError{"No table folder is set. An admin can set it in Settings > Machine.",
                                    ErrorKind::Unreachable}));

  // Changing the folder directly keeps the generated program, so the guard still passes and the
  // failure is about the folder alone.
  lock_inner(state)->machine->hot_folder = dir.path() / "gone";
  auto missing = send_to_table_on(state, disks);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Unreachable);

  // A folder that stands where the program's file must go is refused before
  // anything is written.
  lock_inner(state)->machine->hot_folder = dir.path();
  fs::create_directory(dir.path() / "a__b.nc");
  auto blocked = send_to_table_on(state, disks);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, ErrorKind::Io);
  EXPECT_EQ(blocked.error().message, "a__b.nc isn't a file.");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a__b.nc"}));
  // The same obstacle applies when the user picks the blocked name, so saving must refuse it as
  // sending does.
  auto saved = export_gcode_on(state, dir.path() / "a__b.nc", disks);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::Io);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a__b.nc"}));
}

TEST(OutputCommands, TableFolderThatRefusesNewFiles) {
  base::testing::TempFolder dir;
  const fs::path table = dir.path() / "table";
  fs::create_directory(table);
  FixedDiskList disks;
  AppState state;
  use_machine(state, output_machine(table));
  generate_sheets(state, 1);
  // Declared after dir, so it is destroyed before the temporary folder is. Where the folder can't
  // be made to refuse new files, the test has nothing to show and is skipped.
  const post::testing::RefusingFolder locked(table);
  if (!locked.refuses()) GTEST_SKIP() << "running as root where the folder cannot be made immutable";
  auto sent = send_to_table_on(state, disks);
  auto saved = export_gcode_on(state, table / "plate.nc", disks);
  // Even a failed attempt must not leave a temporary file behind, so the listing has to be empty
  // after both commands.
  const std::set<std::string> left = names_in(table);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, ErrorKind::Io);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::Io);
  EXPECT_TRUE(left.empty());
}

TEST(OutputCommands, ProgramNamesStayInsideTheTableFolder) {
  base::testing::TempFolder dir;
  // The table lies two levels down, so a job name of "../../x" used as it is would put the file
  // right in dir, where the listings below would find it.
  const fs::path table = dir.path() / "jobs" / "table";
  fs::create_directories(table);
  FixedDiskList disks;
  AppState state;
  use_machine(state, output_machine(table));
  generate_sheets(state, 1, "../../x");
  auto sent = send_to_table_on(state, disks);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->path.parent_path(), table);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"jobs"}));
  EXPECT_EQ(names_in(dir.path() / "jobs"), (std::set<std::string>{"table"}));
  EXPECT_EQ(names_in(table).size(), 1u);

  // A kept name that is not one plain name is refused before anything is written.
  for (const char* bad : {"../escape.nc", "", ".."}) {
    // Overwriting the kept name skips the cleaning done while generating, so this shows that
    // sending checks the name again by itself. "../escape.nc" would otherwise land in jobs.
    lock_inner(state)->generated[0]->file_name = bad;
    auto refused = send_to_table_on(state, disks);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
  }
  EXPECT_EQ(names_in(dir.path() / "jobs"), (std::set<std::string>{"table"}));
}

// Copies on sheets 0 and 2, one of a part no longer open, earlier cuts on the
// request's sheet.
forms::DrawingRequest drawing_request(AppState& state, forms::DrawingFormat format) {
  // Only the first part is put into the state. The second exists just to give a copy whose part
  // can't be looked up.
  const geometry::Part part = square_with_hole(1, 100.0, 40.0);
  const geometry::Part closed = square_with_hole(2, 50.0);
  lock_inner(state)->parts[part.id] = part;
  forms::DrawingRequest req;
  req.format = format;
  req.sheet.w_mm = 1200;
  req.sheet.l_mm = 600;
  // An earlier cut is a flat list of x, y pairs, here a rectangle of 300 by 200 at the sheet's
  // corner.
  req.sheet.cut = {{0, 0, 300, 0, 300, 200, 0, 200}};
  // The highest sheet index in use is 2, so three sheets are drawn although the middle one has no
  // copies. The last copy has no placement and belongs to no sheet.
  req.instances = {post::testing::copy_at(part, 1, kernel::P{400, 100}, 0), post::testing::copy_at(part, 2, kernel::P{100, 100}, 2),
                   post::testing::copy_at(closed, 3, kernel::P{700, 100}, 0), post::testing::copy_at(part, 4, std::nullopt)};
  // Mirroring is set on the instance, not on its placement, so a drawing that used the placement
  // alone would come out different.
  req.instances[1].mirrored = true;
  return req;
}

// What one sheet's drawing must hold: the request's sheet, its earlier cuts
// or none, and one copy (with the instance's own mirroring) or none.
io::SheetExport expected_sheet(const forms::DrawingRequest& req, bool with_cut,
                               const geometry::Instance* copy = nullptr) {
  io::SheetExport s;
  s.w_mm = req.sheet.w_mm;
  s.l_mm = req.sheet.l_mm;
  s.metric = false;  // the machine shows inches
  if (with_cut) s.cut = req.sheet.cut;
  if (copy) {
    // The copy must be placed, since the optional is read without a check. The instance's
    // mirroring replaces the placement's flag, and the square has the same arguments as the open
    // part in drawing_request.
    geometry::Placement at = *copy->placed;
    at.mirrored = copy->mirrored;
    s.parts.push_back({square_with_hole(1, 100.0, 40.0), at});
  }
  return s;
}

// Expected files are built by the same exporters from hand-made sheets, so this checks what goes
// on each sheet and not the file format itself.
TEST(ExportDrawings, EverySheetDrawnWithTheEarlierCutsOnTheFirst) {
  base::testing::TempFolder dir;
  FixedDiskList disks;
  AppState state;
  use_machine(state, output_machine(std::nullopt));
  lock_inner(state)->machine->display_units = core::WorkUnits::in;
  const forms::DrawingRequest dxf = drawing_request(state, forms::DrawingFormat::dxf);
  auto r = export_drawings_on(state, dir.path() / "plate.dxf", dxf, disks);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->path, dir.path() / "plate__sheet-1-of-3.dxf");
  EXPECT_EQ(r->files, 3u);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"plate__sheet-1-of-3.dxf", "plate__sheet-2-of-3.dxf",
                                                         "plate__sheet-3-of-3.dxf"}));
  // The copy of the closed part is left out; the middle sheet is empty; the
  // copy on the last sheet keeps the instance's own mirroring.
  EXPECT_EQ(text_of(dir.path() / "plate__sheet-1-of-3.dxf"),
            io::export_sheet_dxf(expected_sheet(dxf, true, &dxf.instances[0])).value());
  // An empty sheet still gets its file, so the numbers in the file names match the sheets of the
  // job.
  EXPECT_EQ(text_of(dir.path() / "plate__sheet-2-of-3.dxf"),
            io::export_sheet_dxf(expected_sheet(dxf, false)).value());
  EXPECT_EQ(text_of(dir.path() / "plate__sheet-3-of-3.dxf"),
            io::export_sheet_dxf(expected_sheet(dxf, false, &dxf.instances[1])).value());

  const forms::DrawingRequest svg = drawing_request(state, forms::DrawingFormat::svg);
  // The export does not create the missing folder and fails with Io. Once the folder exists, the
  // same request succeeds.
  auto drawn = export_drawings_on(state, dir.path() / "svg" / "plate.svg", svg, disks);
  ASSERT_FALSE(drawn);  // the folder is not there
  EXPECT_EQ(drawn.error().kind, ErrorKind::Io);
  fs::create_directory(dir.path() / "svg");
  drawn = export_drawings_on(state, dir.path() / "svg" / "plate.svg", svg, disks);
  ASSERT_TRUE(drawn) << drawn.error().message;
  EXPECT_EQ(text_of(dir.path() / "svg" / "plate__sheet-1-of-3.svg"),
            io::export_sheet_svg(expected_sheet(svg, true, &svg.instances[0])));
}

// The first three refusals, no machine, nothing placed and a sheet number out of range, must come
// before any file is written.
TEST(ExportDrawings, Refusals) {
  base::testing::TempFolder dir;
  FixedDiskList disks;
  AppState state;
  forms::DrawingRequest req = drawing_request(state, forms::DrawingFormat::dxf);
  auto unset = export_drawings_on(state, dir.path() / "plate.dxf", req, disks);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message, "The machine isn't set up yet. An admin needs to finish setup first.");

  use_machine(state, output_machine(std::nullopt));
  forms::DrawingRequest unplaced = req;
  for (geometry::Instance& c : unplaced.instances) c.placed.reset();
  auto none = export_drawings_on(state, dir.path() / "plate.dxf", unplaced, disks);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (AppError{"No parts are on the sheet. Place parts first.", ErrorKind::Invalid}));

  forms::DrawingRequest far = req;
  // The largest 32-bit index is 4294967295, shown counted from one as 4294967296. Adding one in 32
  // bits would wrap to 0 and slip under the limit of 1000 sheets.
  far.instances[1].placed->sheet = std::numeric_limits<std::uint32_t>::max();
  auto bounded = export_drawings_on(state, dir.path() / "plate.dxf", far, disks);
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error(), (AppError{"This job has copies on sheet 4294967296. A job can have at most 1000 sheets.",
                                       ErrorKind::Invalid}));
  EXPECT_TRUE(names_in(dir.path()).empty());

  // The first sheet's name is taken by a folder: that sheet fails, no
  // temporary file stays, and nothing further is written.
  fs::create_directory(dir.path() / "plate__sheet-1-of-3.dxf");
  // The unchanged request is valid now that a machine is set, so only the folder on the first
  // sheet's name can stop it. Sheets 2 and 3 must not appear after that failure.
  auto blocked = export_drawings_on(state, dir.path() / "plate.dxf", req, disks);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, ErrorKind::Io);
  EXPECT_EQ(blocked.error().message, "plate__sheet-1-of-3.dxf isn't a file.");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"plate__sheet-1-of-3.dxf"}));
}

}  // namespace
}  // namespace torvane::app
