/*
 * Checks the commands that help set up a machine: reading an AI assistant's setup reply, building
 * its prompt, reading SheetCAM tool tables, making test coupons with and without a bevel, turning
 * measurements into settings, and writing sample G-code. The bench shares one state between direct
 * calls and calls through the dispatcher, and tests change its machine in memory to reach each
 * branch. Several tests fix the order of checks by giving input that is wrong in more than one way
 * and seeing which error wins. Faults in a reply or a post come back as part of a successful
 * answer, while unreadable files and unsuitable machines are command errors.
 */
#include "app/commands/setup_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "app/dispatch.hpp"
#include "app/forms/machine_forms.hpp"
#include "app/job/generate_command.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "app/tests/preset_fixture.hpp"
#include "base/tests/temp_folder.hpp"
#include "cam/bevel/bevel_setup.hpp"
#include "cam/bevel/bevel_traces.hpp"
#include "core/machine/machine_library.hpp"
#include "geometry/place.hpp"
#include "setup/prompt.hpp"
#include "setup/setup_answer.hpp"
#include "setup/setup_form.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using setup::Scope;

// A library profile of the process with a bed, so that it validates.
core::MachineProfile assistant_test_machine(core::Process process, std::string id = "shop") {
  core::MachineProfile machine = core::builtin_profiles_for_process(process).at(0);
  machine.bed_mm = {3000, 1500};
  machine.id = std::move(id);
  return machine;
}

// The tilt limit is the one value that tests vary. The pivot height of 12.5 mm is used again where
// coupon readings are turned into a bevel row.
core::MachineProfile bevel_test_machine(double max_tilt_deg) {
  core::MachineProfile machine = assistant_test_machine(core::Process::Plasma);
  core::BevelHead head;
  head.max_tilt_deg = max_tilt_deg;
  head.positive_tilt = core::TiltSide::Left;
  head.pivot_height_mm = 12.5;
  head.tilt_speed_deg_s = 90.0;
  machine.post.bevel = head;
  return machine;
}

// An empty data folder, its state and the page's calls through the command table.
struct AssistantBench {
  // Declared before `state`, which is loaded from this folder.
  base::testing::TempFolder data;
  std::shared_ptr<AppState> state = load_app_state(data.path(), data.path() / "logs");
  AppContext app;
  testing::FakeCalls page;

  // Hands the same state to the dispatcher, so a machine set through `inner()` is seen by calls
  // from the page as well.
  AssistantBench() { app.state.store(state); }
  AppInner& inner() { return state->inner.value; }  // only while no body runs
  // The file is written after the state was loaded, so it plays no part in the loading even though
  // it lies in the data folder.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = data.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Sends one command as the page would and returns its answer. When no answer came, the check
  // fails and a default one is returned, so the caller doesn't read an empty optional.
  shell::CallAnswer call(std::string name, const nlohmann::json& args) {
    auto handler = [this](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
    auto answer = testing::answer_of(page.send(handler, std::move(name), args.dump()));
    EXPECT_TRUE(answer);
    return answer.value_or(shell::CallAnswer{});
  }
};

// Compares only the level and the end of each line, so callers may leave out the part in between.
std::size_t lines_ending_with(const std::vector<std::string>& lines, std::string_view end) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with("INFO") && line.ends_with(end); });
}

// Wraps the setup file in a sentence and a fenced block, the way a chat assistant replies, so the
// reader has to find the JSON inside the text.
std::string setup_reply(const std::vector<nlohmann::json>& presets) {
  const nlohmann::json file = {{"torvane_setup", 1}, {"check", {"Measure the kerf."}}, {"presets", presets}};
  return "Here it is:\n```json\n" + file.dump(2) + "\n```\n";
}

nlohmann::json reply_preset(const core::ProcessPreset& preset) {
  return setup::setup_preset_to_value(setup::to_setup_preset(preset));
}

TEST(AiRead, AnEmptyReplyIsTheProblemsOutcomeWithAFixRequestAndOneLogLine) {
  AssistantBench bench;
  testing::LogCapture log;
  // Without a running capture the list of lines would prove nothing, least of all where a test
  // expects to find no line.
  ASSERT_TRUE(log.running());
  auto read = ai_read(*bench.state, Scope::everything, "", std::nullopt);
  // An empty reply is not a command error: the call succeeds and carries one problem along with
  // the text that asks the assistant for a fix.
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->problems.size(), 1u);
  EXPECT_EQ(read->fix_request, setup::setup_fix_request_text(read->problems));
  EXPECT_FALSE(read->answer);
  EXPECT_FALSE(read->other_machine);
  EXPECT_EQ(lines_ending_with(log.lines(), "torvane_app::api: the assistant's setup file needs fixes problems=1"), 1u);
}

TEST(AiRead, AUsableAnswerAsksForFixesOnlyForPresetsLeftOutAndAnotherProcessIsLogged) {
  AssistantBench bench;
  const core::ProcessPreset good = testing::plasma_test_preset("mild-6", "Mild 6");
  core::ProcessPreset faulty = testing::plasma_test_preset("mild-3", "Mild 3");
  faulty.thickness_mm = 3;
  nlohmann::json faulty_value = reply_preset(faulty);
  // Set in the JSON value, so the fault first meets the reader in the same form as one in a real
  // reply.
  faulty_value["kerf_mm"] = 0.0;

  auto all_taken = ai_read(*bench.state, Scope::presets, setup_reply({reply_preset(good)}), std::nullopt);
  ASSERT_TRUE(all_taken);
  ASSERT_TRUE(all_taken->answer);
  EXPECT_EQ(all_taken->answer->presets.size(), 1u);
  // Every preset was usable, so there is nothing to ask the assistant for.
  EXPECT_EQ(all_taken->fix_request, std::nullopt);
  EXPECT_TRUE(all_taken->problems.empty());

  auto one_left = ai_read(*bench.state, Scope::presets, setup_reply({reply_preset(good), faulty_value}), std::nullopt);
  ASSERT_TRUE(one_left);
  ASSERT_TRUE(one_left->answer);
  ASSERT_EQ(one_left->answer->left_out.size(), 1u);
  // The good preset stays in the answer, and the request for a fix covers only the one that was
  // left out.
  EXPECT_EQ(one_left->fix_request, setup::setup_presets_fix_request_text(one_left->answer->left_out));

  // Plasma presets for the laser in use, and the same with the laser passed as the base.
  bench.inner().machine = assistant_test_machine(core::Process::Laser);
  // Starts only now, so that lines from the two readings above aren't counted.
  testing::LogCapture log;
  ASSERT_TRUE(log.running());
  auto other = ai_read(*bench.state, Scope::presets, setup_reply({reply_preset(good)}), std::nullopt);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->other_machine);
  EXPECT_EQ(other->other_machine->process, core::Process::Plasma);
  // A reply for another process is an outcome of its own: it names the other machine and has
  // neither an answer nor problems nor a request for a fix.
  EXPECT_FALSE(other->answer);
  EXPECT_FALSE(other->fix_request);
  EXPECT_TRUE(other->problems.empty());
  // With no machine in use, the laser can only come from the base argument. Together with the
  // reading before it, this makes the two log lines expected at the end.
  bench.inner().machine.reset();
  auto on_base = ai_read(*bench.state, Scope::presets, setup_reply({reply_preset(good)}),
                         assistant_test_machine(core::Process::Laser));
  ASSERT_TRUE(on_base);
  EXPECT_TRUE(on_base->other_machine);
  EXPECT_EQ(lines_ending_with(log.lines(), "the assistant's setup file is for another kind of machine process=Plasma"),
            2u);
}

TEST(AiReadFile, RefusesWhatItCannotReadAsUtf8TextBeforeTheReaderRuns) {
  AssistantBench bench;
  // The byte FF never occurs in UTF-8, so the file must be refused although the text around it
  // looks like a setup block.
  const fs::path broken = bench.file("answer.md", "```json\n{\"torvane_setup\": 1 \xFF}\n```\n");
  testing::LogCapture log;
  ASSERT_TRUE(log.running());
  EXPECT_EQ(ai_read_file(*bench.state, Scope::everything, broken, std::nullopt).error(),
            (AppError{"Torvane couldn't read answer.md: it isn't UTF-8 text.", ErrorKind::Io}));
  EXPECT_EQ(ai_read_file(*bench.state, Scope::everything, bench.data.path() / "gone.md", std::nullopt).error(),
            (AppError{"Torvane couldn't read gone.md: No such file or directory.", ErrorKind::Io}));
  // The reader logs a line with the count of problems, so finding none shows that it didn't run
  // for either file.
  EXPECT_EQ(lines_ending_with(log.lines(), "problems=1"), 0u);

  // An empty file is valid text. It goes on to the reader and ends like an empty reply, with one
  // problem.
  auto empty = ai_read_file(*bench.state, Scope::everything, bench.file("empty.md", ""), std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->problems.size(), 1u);
  EXPECT_TRUE(empty->fix_request);
}

TEST(AssistantRows, BaseAbsentOrNullIsTheMachineInUseAndThePromptReachesThePageIntact) {
  AssistantBench bench;
  core::MachineProfile machine = assistant_test_machine(core::Process::Plasma);
  // The quote, the backslash and the line break all need escaping in JSON, so they show whether
  // the prompt survives the way to the page.
  machine.name = "Shop \"North\" table \\ bay 2\nback wall";
  bench.inner().machine = machine;
  const std::string expected = setup::build_setup_prompt(Scope::change, machine, {});
  // Makes sure that the prompt really contains the three characters. If building it dropped them,
  // the comparison below would pass without testing any escaping.
  ASSERT_NE(expected.find('"'), std::string::npos);
  ASSERT_NE(expected.find('\\'), std::string::npos);
  ASSERT_NE(expected.find('\n'), std::string::npos);
  const nlohmann::json absent = {{"scope", "change"}};
  const nlohmann::json null_base = {{"scope", "change"}, {"base", nullptr}};
  for (const auto& args : {absent, null_base}) {
    SCOPED_TRACE(args.dump());
    const auto answer = bench.call("ai_prompt", args);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body).get<std::string>(), expected);

    nlohmann::json read_args = args;
    read_args["text"] = "";
    // Status 200 even for an empty reply, since its problems are part of a normal answer.
    EXPECT_EQ(bench.call("ai_read", read_args).status, 200);
  }
  // A base given in place of the machine in use.
  const core::MachineProfile laser = assistant_test_machine(core::Process::Laser, "laser");
  // The plasma machine is still in use here, so a prompt for the laser proves that a given base
  // takes precedence.
  const auto on_base =
      bench.call("ai_prompt", {{"scope", "change"}, {"base", nlohmann::json::parse(forms::machine_answer(laser))}});
  ASSERT_EQ(on_base.status, 200) << on_base.body;
  EXPECT_EQ(nlohmann::json::parse(on_base.body).get<std::string>(),
            setup::build_setup_prompt(Scope::change, laser, {}));
}

TEST(ReadToolLibrary, AMachineOfAnotherProcessIsRefusedBeforeTheFileIsOpened) {
  AssistantBench bench;
  bench.inner().machine = assistant_test_machine(core::Process::Laser);
  // The file doesn't exist, yet the error is about the process. That shows the machine is checked
  // before the file is opened. With a plasma machine, the same path gives the read error instead.
  EXPECT_EQ(read_tool_library(*bench.state, bench.data.path() / "gone.tools", {}).error(),
            (AppError{"SheetCAM tool tables hold plasma cut charts, and this machine is set up for laser cutting. "
                      "Make its presets with New or Ask AI in Settings > Presets.",
                      ErrorKind::Invalid}));

  bench.inner().machine = assistant_test_machine(core::Process::Plasma);
  EXPECT_EQ(read_tool_library(*bench.state, bench.data.path() / "gone.tools", {}).error(),
            (AppError{"Torvane couldn't read gone.tools: No such file or directory.", ErrorKind::Io}));
  EXPECT_EQ(read_tool_library(*bench.state, bench.file("notes.tools", "just some notes\n"), {}).error(),
            (AppError{"notes.tools isn't a SheetCAM tool file. Pick a .tools file or a tool export .csv from SheetCAM.",
                      ErrorKind::Invalid}));
}

TEST(ReadToolLibrary, ReadsEveryTableWithoutAMachineAndNeedsItsFill) {
  AssistantBench bench;
  const fs::path tools =
      bench.file("shop.tools", "[Tool1]\nType=PlasmaTool\nName=1/4 Steel 65a\nKerf width=1.5\nFeed rate=2540\n");
  // No machine was set, so there is no process to compare and the table is read.
  auto library = read_tool_library(*bench.state, tools, {});
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_EQ(library->file_name, "shop.tools");
  EXPECT_EQ(library->rows.size(), 1u);

  // The direct call passes an empty fill, but the command refuses a call that leaves it out
  // altogether.
  const auto no_fill = bench.call("read_tool_library", {{"path", tools.string()}});
  EXPECT_EQ(no_fill.status, 400);
  EXPECT_NE(no_fill.body.find("`fill` for command `read_tool_library`"), std::string::npos) << no_fill.body;
}

TEST(BevelCouponJob, TheAngleIsCheckedBeforeTheMachineThenTheHeadAndItsTilt) {
  AssistantBench bench;
  const core::ProcessPreset preset = testing::plasma_test_preset("mild-6", "Mild 6");
  const geometry::Sheet sheet{1200, 2400};
  // The range is open at 0 and closed at 60. There is no machine yet either, so getting this error
  // shows that the angle is checked first. Comparisons with NaN are false, so a check that only
  // looked for values too low or too high would let it through.
  const AppError out_of_range{"The coupon's angle must be more than 0° and at most 60°.", ErrorKind::Invalid};
  for (const double angle : {0.0, -1.0, 60.5, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(angle);
    EXPECT_EQ(bevel_coupon_job(*bench.state, preset, sheet, angle).error(), out_of_range);
  }
  // Exactly 60 passes the check of the angle and reaches the next one, which finds no machine.
  EXPECT_EQ(bevel_coupon_job(*bench.state, preset, sheet, 60.0).error().message,
            "The machine isn't set up yet. An admin needs to finish setup first.");

  bench.inner().machine = assistant_test_machine(core::Process::Plasma);
  // Cleared explicitly so that the test doesn't depend on whether the library profile comes with a
  // bevel head.
  bench.inner().machine->post.bevel.reset();
  EXPECT_EQ(bevel_coupon_job(*bench.state, preset, sheet, 30.0).error(),
            (AppError{"This machine has no bevel head. Set one up in Machine settings first.", ErrorKind::Invalid}));
  // The message gives the limit in whole degrees, so 39.6 reads as 40. The comparison uses the
  // exact value.
  for (const double max_tilt : {40.0, 39.6}) {
    bench.inner().machine = bevel_test_machine(max_tilt);
    EXPECT_EQ(bevel_coupon_job(*bench.state, preset, sheet, 45.0).error(),
              (AppError{"This head tilts at most 40°. Pick a smaller angle.", ErrorKind::Invalid}));
  }
  // The head left by the loop tilts at most 39.6°, so an angle equal to the limit is still
  // allowed.
  EXPECT_TRUE(bevel_coupon_job(*bench.state, preset, sheet, 39.6));
}

TEST(CouponJob, TheCouponIsTheOnePartOfANewUnsavedJobAtTheMarginAndHalfTheSpacing) {
  AssistantBench bench;
  bench.inner().machine = assistant_test_machine(core::Process::Plasma);
  core::ProcessPreset preset = testing::plasma_test_preset("mild-6", "Mild 6");
  preset.edge_margin_mm = 10;
  preset.part_spacing_mm = 6;
  const forms::OpenedJob opened = coupon_job(*bench.state, preset, geometry::Sheet{1200, 2400});
  EXPECT_EQ(opened.doc.name, "Coupon");
  EXPECT_EQ(opened.path, std::nullopt);
  EXPECT_TRUE(opened.warnings.empty());
  EXPECT_EQ(opened.doc.preset, preset);
  EXPECT_EQ(opened.doc.sheet.w_mm, 1200);
  ASSERT_EQ(opened.doc.part_ids.size(), 1u);
  ASSERT_EQ(opened.doc.instances.size(), 1u);
  const geometry::Instance& copy = opened.doc.instances[0];
  EXPECT_EQ(copy.part_id, opened.doc.part_ids[0]);
  // The copy on the sheet has an id of its own, so further copies could refer to the same part.
  EXPECT_NE(copy.id, copy.part_id);
  EXPECT_FALSE(copy.locked || copy.mirrored);
  ASSERT_TRUE(copy.placed);
  EXPECT_EQ(copy.placed->sheet, 0u);
  EXPECT_EQ(copy.placed->rotation_deg, 0.0);
  // The job's document lists parts by id only. The part itself has to be kept in the state, or the
  // placed copy would have no outline.
  const auto kept = bench.inner().parts.find(copy.part_id);
  ASSERT_NE(kept, bench.inner().parts.end());
  const auto [low, high] = geometry::placed_outline_extents(*copy.placed, kept->second);
  // The outline starts at the margin plus half the spacing: 10 + 6 / 2 = 13 mm on both axes.
  EXPECT_NEAR(low.x, 13.0, 1e-9);
  EXPECT_NEAR(low.y, 13.0, 1e-9);
  EXPECT_NEAR(high.x - low.x, 101.6, 1e-9);
}

TEST(BevelCouponJob, NamedByItsAngleAndSetInByTheBevelRoomForPlasmaOnly) {
  AssistantBench bench;
  bench.inner().machine = bevel_test_machine(45);
  const geometry::Sheet sheet{1200, 2400};
  core::ProcessPreset plasma = testing::plasma_test_preset("mild-6", "Mild 6");
  plasma.edge_margin_mm = 10;
  plasma.part_spacing_mm = 4;
  core::ProcessPreset laser = plasma;
  laser.process = core::Process::Laser;

  // Returns the low corner of the coupon's only copy, looked up through the part kept in the
  // state.
  auto corner_of = [&](const forms::OpenedJob& opened) {
    const geometry::Instance& copy = opened.doc.instances.at(0);
    return geometry::placed_outline_extents(*copy.placed, bench.inner().parts.at(copy.part_id)).first;
  };
  auto on_laser = bevel_coupon_job(*bench.state, laser, sheet, 22.5);
  ASSERT_TRUE(on_laser) << on_laser.error().message;
  EXPECT_EQ(on_laser->doc.name, "Bevel Coupon 22.5°");
  // 10 + 4 / 2 = 12 mm with nothing added. The process is taken from the preset, as the machine
  // here is a plasma one.
  EXPECT_NEAR(corner_of(*on_laser).x, 12.0, 1e-9);

  auto on_plasma = bevel_coupon_job(*bench.state, plasma, sheet, 30.0);
  ASSERT_TRUE(on_plasma) << on_plasma.error().message;
  EXPECT_EQ(on_plasma->doc.name, "Bevel Coupon 30°");
  const geometry::Part& part = bench.inner().parts.at(on_plasma->doc.part_ids.at(0));
  // Worked out from the same head and kerf as in the job. The check that it is above 0 matters,
  // because otherwise the plasma corner would equal the laser one and prove nothing.
  const double room =
      cam::bevel_spacing(part, cam::bevel_setup_for_head(plasma, *bench.inner().machine->post.bevel), plasma.kerf_mm);
  EXPECT_GT(room, 0.0);
  EXPECT_NEAR(corner_of(*on_plasma).x, 12.0 + room, 1e-9);
  EXPECT_NEAR(corner_of(*on_plasma).y, 12.0 + room, 1e-9);
}

TEST(BevelCouponName, OneDecimalWithoutTrailingZerosOrPoint) {
  // The angle is rounded to one decimal first and shortened afterwards: 45.06 gives 45.1, while
  // 59.99 gives 60.0 and then 60. Only a zero after the point is dropped, so 10 doesn't turn into
  // 1.
  const std::pair<double, std::string_view> cases[] = {
      {30.0, "Bevel Coupon 30°"}, {10.0, "Bevel Coupon 10°"},     {22.5, "Bevel Coupon 22.5°"},
      {45.06, "Bevel Coupon 45.1°"}, {0.04, "Bevel Coupon 0°"}, {59.99, "Bevel Coupon 60°"},
  };
  for (const auto& [angle, name] : cases) EXPECT_EQ(bevel_coupon_name(angle), name) << angle;
}

TEST(CouponReadings, KerfWithoutStateAndBevelRowsForTheMachinesHead) {
  // Needs no state, since the kerf follows from the width it was cut with and the readings. At
  // least one reading has to be present.
  EXPECT_EQ(kerf_from_coupon(1.5, {}).error(), (AppError{"Enter at least one measurement.", ErrorKind::Invalid}));

  AssistantBench bench;
  const core::ProcessPreset preset = testing::plasma_test_preset("mild-6", "Mild 6");
  const setup::BevelReadings readings{29.0, 31.0, {}, 102.2, 101.6};
  EXPECT_EQ(bevel_from_coupon(*bench.state, preset, 30.0, readings).error().message,
            "The machine isn't set up yet. An admin needs to finish setup first.");
  bench.inner().machine = assistant_test_machine(core::Process::Plasma);
  EXPECT_EQ(bevel_from_coupon(*bench.state, preset, 30.0, readings).error().message,
            "This machine has no bevel head. Set one up in Machine settings first.");
  bench.inner().machine = bevel_test_machine(45);
  auto row = bevel_from_coupon(*bench.state, preset, 30.0, readings);
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(*row, *setup::bevel_from_coupon_readings(setup::bevel_row_for_coupon(preset, 30.0, 12.5), readings));
  // The same readings with a pivot height of 0 must give another row. This proves that the 12.5 mm
  // of the machine's head entered the result.
  EXPECT_NE(*row, *setup::bevel_from_coupon_readings(setup::bevel_row_for_coupon(preset, 30.0, 0.0), readings));
}

TEST(SampleGcode, ABrokenPostIsTheAnswersOneProblemNeverACommandError) {
  const core::MachineProfile good = assistant_test_machine(core::Process::Plasma);
  core::ProcessPreset preset = testing::plasma_test_preset("mild-6", "Mild 6");
  preset.pierce_height_mm = 3.8;  // the library post writes the heights
  preset.cut_height_mm = 1.5;
  preset.plunge_mm_min = 1000;
  preset.thc_volts = 120;
  const forms::GcodeSample written = sample_gcode(good, preset);
  // The list of problems may be empty, so its first entry is read only when there is one.
  ASSERT_TRUE(written.gcode) << (written.problems.empty() ? "" : written.problems[0]);
  EXPECT_NE(written.gcode->find("G"), std::string::npos);
  EXPECT_TRUE(written.problems.empty());

  core::MachineProfile broken = good;
  // Makes the profile invalid, which has to end as one sentence in the answer's problems with no
  // G-code beside it.
  broken.post.decimals = 0;
  const forms::GcodeSample refused = sample_gcode(broken, preset);
  EXPECT_EQ(refused.gcode, std::nullopt);
  ASSERT_EQ(refused.problems.size(), 1u);
  EXPECT_TRUE(refused.problems[0].starts_with("The machine profile isn't valid. ")) << refused.problems[0];

  // No state at all: neither command looks it up.
  AppContext app;
  testing::FakeCalls page;
  auto handler = [&app](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
  auto answer = testing::answer_of(page.send(
      handler, "sample_gcode",
      nlohmann::json{{"machine", nlohmann::json::parse(forms::machine_answer(broken))},
                     {"preset", nlohmann::json::parse(forms::write_answer(preset))}}
          .dump()));
  ASSERT_TRUE(answer);
  // The refusal arrives as a normal answer with status 200. The missing `kind` key tells it apart
  // from a command error.
  EXPECT_EQ(answer->status, 200) << answer->body;
  const auto body = nlohmann::json::parse(answer->body);
  EXPECT_FALSE(body.contains("kind"));
  EXPECT_EQ(body["gcode"], nullptr);
  EXPECT_EQ(body["problems"], nlohmann::json(refused.problems));

  // A measurement that wasn't taken is sent as null, and one of the five is enough.
  auto kerf = testing::answer_of(
      page.send(handler, "kerf_from_coupon", R"({"cut_with_mm": 1.5, "readings": [100.1, null, null, null, null]})"));
  ASSERT_TRUE(kerf);
  EXPECT_EQ(kerf->status, 200) << kerf->body;
}

}  // namespace
}  // namespace torvane::app
