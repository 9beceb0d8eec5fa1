/*
 * Exercises saving, autosaving, opening, recovering and listing jobs on real temporary folders. A
 * job document holds only part ids; saving looks up their geometry in the state and writes a job
 * file, and opening puts the file's parts back into a state. The data folder holds recent.json and
 * the autosaves, while the user's job files lie in a second folder. A successful save updates the
 * recent list and removes the job's autosaves, so several tests depend on the order of save and
 * autosave. The final test repeats the commands through the handler to pin their JSON.
 */
#include "app/job/job_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/dispatch.hpp"
#include "app/forms/answer.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/forms_job_fixture.hpp"
#include "app/tests/forms_part_fixture.hpp"
#include "app/tests/log_fixture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/files/autosave.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using testing::answer_of;
using testing::FakeCalls;

// Expected from both save_job and autosave_job, so it is kept in one place.
constexpr std::string_view missing_part = "A part's geometry is missing from this session. Add its DXF again.";

// A data folder, a state over it holding the fixture job's one part, and a
// folder for the user's job files.
struct JobBench {
  base::testing::TempFolder data;
  base::testing::TempFolder jobs;
  AppState state;
  forms::JobDoc doc = forms::fixture::savable_job_doc();

  // Saving fails with NotFound when a listed part is not in the state, so the one part that doc
  // lists has to be put there first.
  JobBench() {
    state.data_dir = data.path();
    // As an import or an open leaves it: box and area computed from the contours.
    auto part = core::convert_loaded_parts({forms::fixture::plate_with_hole(forms::fixture::round_hole(5))})[0];
    lock_inner(state)->parts.insert_or_assign(part.id, part);
  }
  // Autosaves are found by job id and extension. autosave_job writes "torvane"; "vesk" is a second
  // extension that saving and discarding must clear as well.
  fs::path autosave(std::string_view extension) const { return core::autosave_path(data.path(), doc.id, extension); }
};

// Passed as the time of both conversions in the round trip, so the two files can match byte for
// byte. The half second also checks that fractions survive.
base::Timestamp fixed_time() { return *base::read_timestamp("2026-03-01T09:30:00.5Z"); }

// Writes the job, opens it in a state with no parts, converts the result again and compares the
// bytes. Anything lost or reordered on the way through the document or the state shows up as a
// difference.
TEST(JobCommands, SaveThenOpenGivesTheSameDocAndTheSameBytesAgain) {
  JobBench bench;
  const fs::path path = bench.jobs.path() / "brackets.torvane";
  {
    auto inner = lock_inner(bench.state);
    auto job = job_file_from_doc(*inner, bench.doc, fixed_time());
    ASSERT_TRUE(job);
    // This writes the file without going through save_job, so the single recent entry checked at
    // the end can only come from open_job.
    ASSERT_TRUE(core::save_job_file(path, *job));
  }
  const std::string written = testing::file_text(path);

  AppState fresh;
  fresh.data_dir = bench.data.path();
  auto opened = open_job(fresh, path);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->path, path);
  EXPECT_TRUE(opened->warnings.empty());
  ASSERT_EQ(opened->parts.size(), 1u);
  EXPECT_EQ(opened->parts[0].id, bench.doc.part_ids[0]);

  // The document is expected back unchanged except for its creation time, which opening fills in
  // from the file.
  forms::JobDoc expected_doc = bench.doc;
  expected_doc.created = "2026-03-01T09:30:00.5Z";
  EXPECT_EQ(forms::write_answer(opened->doc), forms::write_answer(expected_doc));

  auto inner = lock_inner(fresh);
  auto again = job_file_from_doc(*inner, opened->doc, fixed_time());
  ASSERT_TRUE(again);
  auto text = core::write_job_file_json(*again);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, written);
  ASSERT_EQ(core::read_recent_jobs(bench.data.path()).size(), 1u);
  EXPECT_EQ(core::read_recent_jobs(bench.data.path())[0].path, path);
}

// A creation time that can be read is carried over, and only a text that cannot be read gives way
// to the time of the save, in which case created and modified are equal.
TEST(JobCommands, CreatedIsKeptAcrossSavesAndABadTextIsReplacedByNow) {
  JobBench bench;
  const fs::path path = bench.jobs.path() / "job.torvane";
  auto first = save_job(bench.state, path, bench.doc);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->created, first->modified);

  forms::JobDoc later = bench.doc;
  later.created = base::timestamp_text(first->created);
  auto second = save_job(bench.state, path, later);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->created, first->created);
  // Another offset, the same instant.
  later.created = "2020-01-01T12:00:00+02:00";
  auto offset = save_job(bench.state, path, later);
  ASSERT_TRUE(offset);
  // Times are written in UTC: 12:00 at offset +02:00 is 10:00Z.
  EXPECT_EQ(base::timestamp_text(offset->created), "2020-01-01T10:00:00Z");

  // A date and time without an offset names no definite instant, so it counts as unreadable too.
  for (const char* bad : {"yesterday", "2020-01-01T12:00:00", ""}) {
    SCOPED_TRACE(bad);
    later.created = bad;
    // Taken before the save, so a replacement time can't be earlier than it.
    const base::Timestamp before = base::timestamp_now();
    auto replaced = save_job(bench.state, path, later);
    ASSERT_TRUE(replaced);
    EXPECT_GE(replaced->created, before);
    EXPECT_EQ(replaced->created, replaced->modified);
  }
}

TEST(JobCommands, AMissingPartWritesNothingAndLeavesRecentListAndAutosave) {
  JobBench bench;
  const fs::path earlier = bench.jobs.path() / "earlier.torvane";
  ASSERT_TRUE(save_job(bench.state, earlier, bench.doc));
  // The autosave has to come after the save, because a successful save would remove it and leave
  // nothing to compare.
  ASSERT_TRUE(autosave_job(bench.state, bench.doc));
  const std::string recent_before = testing::file_text(bench.data.path() / "recent.json");
  const std::string autosave_before = testing::file_text(bench.autosave("torvane"));

  forms::JobDoc broken = bench.doc;
  broken.name = "Changed";
  // No part in the state has this id. The document's first part is still found, so this also
  // covers a job that is only partly complete.
  broken.part_ids.push_back(*base::read_uuid("00000000-0000-4000-8000-000000000001"));
  const fs::path target = bench.jobs.path() / "new.torvane";
  auto saved = save_job(bench.state, target, broken);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), (AppError{std::string(missing_part), ErrorKind::NotFound}));
  auto autosaved = autosave_job(bench.state, broken);
  ASSERT_FALSE(autosaved);
  EXPECT_EQ(autosaved.error(), (AppError{std::string(missing_part), ErrorKind::NotFound}));

  // The parts are looked up before any file is touched: no target appears, and the recent list and
  // the earlier autosave keep their exact bytes.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(testing::file_text(bench.data.path() / "recent.json"), recent_before);
  EXPECT_EQ(testing::file_text(bench.autosave("torvane")), autosave_before);
}

// The autosave may be the only copy of the work, so it goes only after the job file was written.
// The recent list is likewise left alone when the write fails.
TEST(JobCommands, AFailedWriteIsAnIoErrorAndKeepsTheAutosave) {
  JobBench bench;
  ASSERT_TRUE(autosave_job(bench.state, bench.doc));
  // A folder where the job file should go is refused before anything is written.
  const fs::path target = bench.jobs.path() / "job.torvane";
  fs::create_directories(target / "inside");
  auto saved = save_job(bench.state, target, bench.doc);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::Io);
  EXPECT_EQ(saved.error().message, "job.torvane isn't a file.");
  EXPECT_TRUE(fs::exists(bench.autosave("torvane")));
  EXPECT_TRUE(core::read_recent_jobs(bench.data.path()).empty());
}

TEST(JobCommands, SavingWritesTheMachineInUseOrAnEmptyId) {
  for (bool in_use : {false, true}) {
    JobBench bench;
    if (in_use) {
      core::MachineProfile machine;
      machine.id = "shop-plasma";
      machine.name = "Shop plasma";
      lock_inner(bench.state)->machine = machine;
    }
    // The guard lives until the end of the full expression, so the state stays locked while the
    // job is built from it.
    auto job = job_file_from_doc(*lock_inner(bench.state), bench.doc);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->machine_id, in_use ? "shop-plasma" : "");
    EXPECT_EQ(job->schema, core::CURRENT_SCHEMA);
  }
}

// The warning needs three things together: a machine in use, a job that names a machine, and two
// ids that differ. The ids are compared, while the text shows the job's id beside the name of the
// machine in use.
TEST(OpenJobDocument, WarnsOnceForAJobOfAnotherMachine) {
  struct Case {
    std::optional<std::string> machine_in_use;  // its id; named "Shop plasma"
    std::string job_machine;
    bool warned;
  } cases[] = {
      {"shop-plasma", "old-laser", true},
      {"shop-plasma", "shop-plasma", false},
      {"shop-plasma", "", false},
      {std::nullopt, "old-laser", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job_machine);
    // open_job_document takes the inner state itself, so no lock is needed here.
    AppInner inner;
    if (c.machine_in_use) {
      inner.machine = core::MachineProfile{};
      inner.machine->id = *c.machine_in_use;
      inner.machine->name = "Shop plasma";
    }
    core::JobFile job;
    job.machine_id = c.job_machine;
    auto opened = open_job_document(inner, job, std::nullopt);
    if (c.warned)
      EXPECT_EQ(opened.warnings,
                std::vector<std::string>{"This job was made for the machine \"old-laser\", not Shop plasma. It "
                                         "opened, but check the sheet and the parts before you cut."});
    else
      EXPECT_TRUE(opened.warnings.empty());
  }
}

// The fixture plate has the same id on each call, so the second job replaces the first one's part
// and "Second" remains. A part with another id survives, which leaves two parts, not three.
TEST(OpenJobDocument, OpenedPartsReplaceTheirIdAndKeepTheOthers) {
  AppInner inner;
  geometry::Part other = forms::fixture::plate_with_hole(std::nullopt);
  other.id = *base::read_uuid("11111111-1111-4111-8111-111111111111");
  inner.parts.insert_or_assign(other.id, other);
  for (const char* name : {"First", "Second"}) {
    core::JobFile job;
    job.parts.push_back(forms::fixture::plate_with_hole(std::nullopt));
    job.parts.back().name = name;
    // The path is only carried into the result; the job is already in memory and no such file is
    // read.
    auto opened = open_job_document(inner, job, fs::path("/jobs/a.torvane"));
    EXPECT_EQ(opened.doc.part_ids, std::vector<base::Uuid>{job.parts[0].id});
    EXPECT_EQ(opened.path, fs::path("/jobs/a.torvane"));
  }
  ASSERT_EQ(inner.parts.size(), 2u);
  EXPECT_EQ(inner.parts.at(forms::fixture::plate_with_hole(std::nullopt).id).name, "Second");
  EXPECT_TRUE(inner.parts.contains(other.id));
}

TEST(OpenJob, FailuresAreIoForAMissingFileAndInvalidForAFileThatDoesNotLoad) {
  JobBench bench;
  // This is valid JSON but not a complete job, so the file can be read yet does not load: Invalid,
  // not Io.
  std::ofstream(bench.jobs.path() / "junk.torvane") << "{\"schema\": 3}";
  auto missing = open_job(bench.state, bench.jobs.path() / "gone.torvane");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Io);
  EXPECT_EQ(missing.error().message,
            "Torvane couldn't open " + (bench.jobs.path() / "gone.torvane").string() + ": No such file or directory.");
  auto junk = open_job(bench.state, bench.jobs.path() / "junk.torvane");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, ErrorKind::Invalid);
  // Neither failed open may create the recent list or add an entry to it.
  EXPECT_FALSE(fs::exists(bench.data.path() / "recent.json"));
}

// Updating the recent list is secondary to opening. A folder with a file inside takes the place of
// recent.json, so the list can be neither written nor replaced, and the open must still succeed.
TEST(OpenJob, ARecentListThatCannotBeWrittenDoesNotFailTheOpen) {
  JobBench bench;
  const fs::path path = bench.jobs.path() / "job.torvane";
  ASSERT_TRUE(save_job(bench.state, path, bench.doc));
  fs::remove(bench.data.path() / "recent.json");
  fs::create_directory(bench.data.path() / "recent.json");
  std::ofstream(bench.data.path() / "recent.json" / "keep") << "x";
  EXPECT_TRUE(open_job(bench.state, path));
}

// The job is saved all the same; that the start screen's list did not take
// it is said in the answer, not only in the log.
TEST(SaveJob, ARecentListThatCannotBeWrittenIsSaidBesideTheSave) {
  JobBench bench;
  const fs::path path = bench.jobs.path() / "job.torvane";
  // The first save has a working list and gives no warnings, so the warning from the second save
  // is due to the blocked recent.json alone.
  auto first = save_job(bench.state, path, bench.doc);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->warnings.empty());
  fs::remove(bench.data.path() / "recent.json");
  fs::create_directory(bench.data.path() / "recent.json");
  auto saved = save_job(bench.state, path, bench.doc);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->warnings,
            std::vector<std::string>{
                "The job was saved, but the list of recent jobs wasn't updated. recent.json isn't a file."});
  EXPECT_TRUE(core::load_job_file(path));
}

// Recovery has no path, because the autosave is not the user's own job file, and it adds nothing
// to the recent list. The autosave stays on disk until a real save, so recovering and then closing
// without saving loses nothing.
TEST(RecoverJob, OpensWithoutAPathAndALaterSaveRemovesBothAutosaves) {
  JobBench bench;
  ASSERT_TRUE(autosave_job(bench.state, bench.doc));
  fs::copy_file(bench.autosave("torvane"), bench.autosave("vesk"));
  auto recovered = recover_job(bench.state, bench.doc.id);
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ(recovered->path, std::nullopt);
  EXPECT_EQ(recovered->doc.name, "Brackets");
  EXPECT_TRUE(fs::exists(bench.autosave("torvane")));
  EXPECT_TRUE(core::read_recent_jobs(bench.data.path()).empty());

  // The recovered document keeps its id, and that id leads the save to both autosave files.
  ASSERT_TRUE(save_job(bench.state, bench.jobs.path() / "job.torvane", recovered->doc));
  EXPECT_FALSE(fs::exists(bench.autosave("torvane")));
  EXPECT_FALSE(fs::exists(bench.autosave("vesk")));

  auto gone = recover_job(bench.state, bench.doc.id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), (AppError{"That autosave is gone.", ErrorKind::NotFound}));
}

// A list that is absent or cut short reads as empty instead of failing, and the next save replaces
// the damaged file. Entries come newest first, and a job whose file was moved away stays listed
// with exists set to false.
TEST(RecentJobs, ADamagedListIsEmptyAndAMovedFileDoesNotExist) {
  JobBench bench;
  EXPECT_TRUE(recent_jobs(bench.state).empty());
  std::ofstream(bench.data.path() / "recent.json") << "{\"schema\": 3, \"jobs\": [";
  EXPECT_TRUE(recent_jobs(bench.state).empty());

  const fs::path kept = bench.jobs.path() / "kept.torvane";
  const fs::path moved = bench.jobs.path() / "moved.torvane";
  ASSERT_TRUE(save_job(bench.state, moved, bench.doc));
  ASSERT_TRUE(save_job(bench.state, kept, bench.doc));
  fs::rename(moved, bench.jobs.path() / "elsewhere.torvane");
  auto list = recent_jobs(bench.state);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, kept);
  EXPECT_TRUE(list[0].exists);
  EXPECT_EQ(list[1].path, moved);
  EXPECT_FALSE(list[1].exists);
}

// Discarding twice gives the same result as once, so the caller need not know whether an autosave
// exists.
TEST(DiscardAutosave, NoAutosaveIsNoFailureAndAFailedRemovalIsIo) {
  JobBench bench;
  EXPECT_TRUE(discard_autosave(bench.state, bench.doc.id));
  ASSERT_TRUE(autosave_job(bench.state, bench.doc));
  EXPECT_TRUE(discard_autosave(bench.state, bench.doc.id));
  EXPECT_FALSE(fs::exists(bench.autosave("torvane")));

  // A folder where the autosave should be cannot be removed as a file.
  fs::create_directories(bench.autosave("vesk") / "inside");
  // No "torvane" autosave is left by now, so the failure can only come from the "vesk" one;
  // discarding tries both extensions.
  auto failed = discard_autosave(bench.state, bench.doc.id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Io);
  EXPECT_TRUE(failed.error().message.starts_with("Torvane couldn't remove the autosave: ")) << failed.error().message;
  EXPECT_TRUE(failed.error().message.ends_with("."));
}

// The job commands through the command handler, as the page calls them.
struct PageBench {
  // The handler works on the state made by load_app_state over the bench's data folder, not on
  // bench.state. The bench is declared first, so its folders outlive that state.
  JobBench bench;
  AppContext app;
  FakeCalls page;
  std::shared_ptr<AppState> state;

  PageBench() {
    state = load_app_state(bench.data.path(), bench.data.path() / "logs");
    // The loaded state starts without the bench's part, so it is added again; otherwise the
    // autosave and save calls would fail with a missing part.
    auto part = forms::fixture::plate_with_hole(std::nullopt);
    lock_inner(*state)->parts.insert_or_assign(part.id, part);
    app.state.store(state);
  }
  // A call that gets no answer records a failure and yields a default CallAnswer, so the test goes
  // on without reading an empty optional.
  shell::CallAnswer call(std::string name, std::string args) {
    auto handler = [this](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
    auto answer = answer_of(page.send(handler, std::move(name), std::move(args)));
    EXPECT_TRUE(answer);
    return answer.value_or(shell::CallAnswer{});
  }
};

TEST(JobCommandRows, AnswerNullEmptyListsAndArgumentMessages) {
  PageBench page;
  const std::string doc = forms::write_answer(page.bench.doc);
  const std::string id = "\"" + base::uuid_text(page.bench.doc.id) + "\"";
  EXPECT_EQ(page.call("recent_jobs", "{}").body, "[]");
  EXPECT_EQ(page.call("autosave_job", "{\"doc\":" + doc + "}").body, "null");
  EXPECT_EQ(page.call("discard_autosave", "{\"id\":" + id + "}").body, "null");
  EXPECT_EQ(page.call("discard_autosave", "{\"id\":" + id + "}").body, "null");
  auto gone = page.call("recover_job", "{\"id\":" + id + "}");
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, R"({"kind":"not_found","message":"That autosave is gone."})");

  // Both arguments have the wrong type, but the message names only the first one, path.
  auto numbered = page.call("save_job", "{\"path\":7,\"doc\":7}");
  EXPECT_EQ(numbered.status, 400);
  EXPECT_NE(numbered.body.find("path"), std::string::npos) << numbered.body;
  EXPECT_EQ(numbered.body.find("doc"), std::string::npos) << numbered.body;

  // Dumping the path as JSON adds the quotes and escapes any character that would break the
  // hand-built arguments.
  const std::string path = nlohmann::json((page.bench.jobs.path() / "a.torvane").string()).dump();
  auto saved = page.call("save_job", "{\"path\":" + path + ",\"doc\":" + doc + "}");
  EXPECT_EQ(saved.status, 200) << saved.body;
  // Forgetting a path that isn't listed is no error. The answer is the list after the call, still
  // holding the job just saved.
  auto forgot = page.call("forget_recent", "{\"path\":\"/elsewhere.torvane\"}");
  EXPECT_EQ(forgot.status, 200);
  auto list = nlohmann::json::parse(forgot.body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["exists"], true);
}

}  // namespace
}  // namespace torvane::app
