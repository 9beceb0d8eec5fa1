// The job document: a realistic job through save and load, the read rules of
// the closed record (keys, duplicates, the positional form, old schemas), the
// fix-ups after loading, the ordered checks, the refusals of a job that could
// not be opened again, and the two file-kind tests.
#include "core/files/job_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/files.hpp"
#include "core/preset/preset_json.hpp"
#include "core/tests/job_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace torvane;
using namespace torvane::core;
using torvane::core::test::realistic_job;
using torvane::core::test::uuid;

// A missing fixture fails the test here but still returns an empty string, since ASSERT can't be
// used in a function that returns a value. Callers then go on with text that is not JSON, so look
// at this failure first when several are reported.
std::string fixture(const std::string& name) {
  auto text = base::read_file(fs::path(TORVANE_TEST_DATA) / "jobs" / name);
  EXPECT_TRUE(text.has_value()) << name;
  return text ? *text : std::string();
}

// A load that succeeds has no error to format, so it gives "(loaded)". Tests that search the text
// for a phrase then fail with a readable result instead of reading an error that isn't there.
std::string load_error_text(const expected<JobFile, SettingsLoadError>& r) {
  if (r) return "(loaded)";
  return fmt_settings_load_error(r.error());
}

// Gives each test a folder of its own under the system's temporary folder. The folder carries the
// test's name, so different tests of this fixture don't meet in it even when they run in parallel
// processes.
class JobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("torvane-job-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An aborted run never reaches TearDown, so its files may still be here. Removing them first
    // matters to tests that check whether a file exists; a folder that isn't there is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Saves a full job, looks at the bytes on disk, then loads it. The record that comes back isn't
// quite the one saved, so the comparison is with a copy that has had the loader's own changes made
// to it.
TEST_F(JobFileTest, RealisticJobSavesAndLoadsBackEqual) {
  JobFile job = realistic_job();
  job.schema = 1;  // the writer puts 3 whatever the record holds
  const fs::path path = dir_ / "job.torvane";
  ASSERT_TRUE(save_job_file(path, job).has_value());

  const std::string text = *base::read_file(path);
  // Guards the index below: with fewer than two bytes, `size() - 2` would wrap around to a huge
  // number.
  ASSERT_GE(text.size(), 2u);
  // The file ends in exactly one line feed and holds no carriage return on any platform.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Parsed without the loader, which raises the schema itself and would hide a writer that stored
  // the 1.
  EXPECT_EQ(nlohmann::json::parse(text)["schema"], 3);

  auto loaded = load_job_file(path);
  ASSERT_TRUE(loaded.has_value()) << fmt_job_file_error(loaded.error());
  // The stored boxes, areas and issue part ids are computed again.
  JobFile want = job;
  want.schema = 3;
  // Runs the same conversion the loader's result is expected to have had, so a change to that
  // conversion alters both sides of the comparison. The separate checks below catch what the
  // equality would then miss.
  want.parts = convert_loaded_parts(want.parts);
  EXPECT_EQ(*loaded, want);
  // Shows that the job's stored box really was wrong and was replaced. If the fixture ever held
  // the right box, this line would fail and the test would no longer prove that boxes are computed
  // again.
  EXPECT_NE(loaded->parts[0].bbox, job.parts[0].bbox);
  EXPECT_EQ(loaded->parts[0].issues[0].part_id, job.parts[0].id);
  EXPECT_EQ(loaded->stock, job.stock);
  EXPECT_EQ(loaded->created, job.created);
}

TEST_F(JobFileTest, OldFileLoadsWithDefaultsFixUpsAndGainsOnlyStartsAndStock) {
  auto job = load_job_file_text(fixture("schema1.vesk"));
  ASSERT_TRUE(job.has_value()) << load_error_text(job);
  // Both schema numbers are raised on loading, the job's and that of the preset inside it.
  EXPECT_EQ(job->schema, 3u);
  EXPECT_EQ(job->preset.schema, 3u);
  EXPECT_TRUE(job->starts.empty());
  EXPECT_FALSE(job->stock.has_value());
  EXPECT_FALSE(job->offcuts.has_value());
  EXPECT_FALSE(job->rest);
  EXPECT_FALSE(job->thickness_mm.has_value());
  // A mirrored placement marks its copy, stored `mirrored: false`.
  EXPECT_TRUE(job->instances[0].mirrored);
  // Wrong box and area recomputed (a 100 x 50 plate less a 20 x 10 hole), the
  // issue names the part itself, the marks stay as stored.
  const geometry::Part& part = job->parts[0];
  EXPECT_EQ(part.bbox, (kernel::Rect{{0.0, 0.0}, {100.0, 50.0}}));
  EXPECT_DOUBLE_EQ(part.area_mm2, 4800.0);
  EXPECT_EQ(part.issues[0].part_id, part.id);
  ASSERT_EQ(part.marks.size(), 1u);
  EXPECT_EQ(part.marks[0].pline.vertices.size(), 2u);

  const fs::path path = dir_ / "again.torvane";
  ASSERT_TRUE(save_job_file(path, *job).has_value());
  const auto saved = nlohmann::json::parse(*base::read_file(path));
  const auto original = nlohmann::json::parse(fixture("schema1.vesk"));
  // Collects the top-level keys that the saved file has and the old one lacks. Keys that got lost
  // on the way are not noticed here. `offcuts`, `rest` and `thickness_mm` would turn up in the set
  // if the writer put them out while unset.
  std::set<std::string> gained;
  for (const auto& [key, value] : saved.items())
    if (!original.contains(key)) gained.insert(key);
  EXPECT_EQ(gained, (std::set<std::string>{"starts", "stock"}));
  // These two are written even when there is nothing to say: no starts is an empty array, no stock
  // an explicit null.
  EXPECT_EQ(saved["starts"], nlohmann::json::array());
  EXPECT_TRUE(saved["stock"].is_null());
}

// `rest` has two states, and a missing key reads as false, so false needn't be written. `offcuts`
// has three: unset, false and true. Leaving out false would turn it into unset at the next load.
TEST_F(JobFileTest, RestFalseIsLeftOutAndOffcutsFalseKept) {
  auto value = nlohmann::json::parse(fixture("schema1.vesk"));
  value["rest"] = false;
  value["offcuts"] = false;
  auto job = load_job_file_text(value.dump());
  ASSERT_TRUE(job.has_value()) << load_error_text(job);
  EXPECT_EQ(job->offcuts, std::optional<bool>(false));
  auto text = write_job_file_json(*job);
  ASSERT_TRUE(text.has_value());
  const auto saved = nlohmann::json::parse(*text);
  EXPECT_FALSE(saved.contains("rest"));
  EXPECT_EQ(saved["offcuts"], false);

  // Now the other way round: `rest` set to true must appear, and `offcuts` once unset must vanish.
  job->rest = true;
  job->offcuts.reset();
  job->thickness_mm = std::numeric_limits<double>::quiet_NaN();  // written null, read as none
  const auto flipped = nlohmann::json::parse(*write_job_file_json(*job));
  EXPECT_EQ(flipped["rest"], true);
  EXPECT_FALSE(flipped.contains("offcuts"));
  EXPECT_TRUE(flipped["thickness_mm"].is_null());
  // JSON has no NaN, so the thickness went out as null. The file must still open, with no
  // thickness rather than a zero.
  auto back = load_job_file_text(flipped.dump());
  ASSERT_TRUE(back.has_value()) << load_error_text(back);
  EXPECT_FALSE(back->thickness_mm.has_value());
}

TEST(JobFileRead, SchemaOneDropsPresetVerifiedSchemaTwoKeepsIt) {
  auto value = nlohmann::json::parse(fixture("schema1.vesk"));
  // The test rests on the fixture holding this key. Without it, the refusal below could not name
  // the key.
  ASSERT_TRUE(value["preset"].contains("verified"));
  // Only the schema number changes, so the refusal comes from the rule for schema 2 and not from
  // other content. The same text as schema 1 loads in the test of the old file.
  value["schema"] = 2;
  auto two = load_job_file_text(value.dump());
  ASSERT_FALSE(two.has_value());
  EXPECT_NE(load_error_text(two).find("verified"), std::string::npos) << load_error_text(two);

  // A null preset becomes {"schema": 3}, which fails as a preset.
  value["schema"] = 1;
  value["preset"] = nullptr;
  auto null_preset = load_job_file_text(value.dump());
  ASSERT_FALSE(null_preset.has_value());
  EXPECT_TRUE(null_preset.error().is<SettingsLoadError::InvalidJson>());
}

// Takes one saved job and bends it in three ways: an unknown key, a repeated key, and an array in
// place of the object. Some steps edit the text and others the parsed value, depending on what a
// parsed value can hold.
TEST(JobFileRead, ClosedRecordDuplicatesAndPositionalForm) {
  const std::string saved = *write_job_file_json(realistic_job());

  // An unknown key is refused, listing the 16 keys.
  auto extra = nlohmann::json::parse(saved);
  extra["colour"] = "blue";
  const std::string unknown = load_error_text(load_job_file_text(extra.dump(2)));
  EXPECT_NE(unknown.find("colour"), std::string::npos) << unknown;
  // Each name is looked for with its backticks. Without them "id" would be found inside
  // "machine_id", and a list that lacked `id` would pass.
  for (const char* key : {"schema", "app_version", "id", "name", "machine_id", "preset", "sheet", "parts",
                          "instances", "starts", "stock", "offcuts", "rest", "thickness_mm", "created", "modified"})
    EXPECT_NE(unknown.find(std::string("`") + key + "`"), std::string::npos) << key << " in " << unknown;

  // A repeated key: refused in schema 3, the last one wins in schema 1 and 2.
  std::string twice = saved;
  // Put in as text, because a parsed object can't hold the same key twice. It goes right behind
  // the opening brace, so "first" precedes the job's real name and the surviving name tells which
  // of the two won.
  twice.insert(1, "\n  \"name\": \"first\",");
  EXPECT_NE(load_error_text(load_job_file_text(twice)).find("duplicate"), std::string::npos)
      << load_error_text(load_job_file_text(twice));
  std::string old = twice;
  // The 11 is the length of `"schema": 3`. The search takes the first match, so this needs the
  // job's own schema to be written before the preset's, and with exactly one space. If the text
  // isn't found, `replace` throws.
  old.replace(old.find("\"schema\": 3"), 11, "\"schema\": 2");
  auto last_wins = load_job_file_text(old);
  ASSERT_TRUE(last_wins.has_value()) << load_error_text(last_wins);
  EXPECT_EQ(last_wins->name, realistic_job().name);

  // The positional form holds exactly the 16 values in table order.
  const auto object = nlohmann::json::parse(saved);
  nlohmann::json array = nlohmann::json::array();
  // The order of these keys is the order of the record's fields. A new or moved field must be
  // changed here too, or values land in the wrong place. Keys the writer left out are filled with
  // null to hold their position.
  for (const char* key : {"schema", "app_version", "id", "name", "machine_id", "preset", "sheet", "parts",
                          "instances", "starts", "stock", "offcuts", "rest", "thickness_mm", "created", "modified"})
    array.push_back(object.contains(key) ? object[key] : nlohmann::json(nullptr));
  // Counting from 0 at `schema`, index 12 is `rest`.
  array[12] = false;  // `rest` takes no null
  const auto positional_text = [](const nlohmann::json& a) {
    // The schema probe reads an object; the positional record is read
    // directly, as the reader takes it inside another document.
    return base::json::read_text<JobFile>(a.dump());
  };
  auto positional = positional_text(array);
  ASSERT_TRUE(positional.has_value()) << positional.error().message;
  EXPECT_EQ(positional->name, realistic_job().name);
  // The count must match exactly: one value too many is refused, and so is an array without its
  // last value, `modified`.
  auto seventeen = array;
  seventeen.push_back(1);
  EXPECT_FALSE(positional_text(seventeen).has_value());
  auto fifteen = array;
  fifteen.erase(fifteen.end() - 1);
  EXPECT_FALSE(positional_text(fifteen).has_value());
}

// Each text fails at a later stage than a mere look at its keys suggests. `{"schema": 4}` lacks
// all other fields too, but is reported as too new, so the schema is judged before the fields. An
// array is valid JSON and still gets the sentence for broken JSON, since no schema can be read
// from it.
TEST(JobFileRead, LoadErrorsInOrder) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{\"schema\": 3", "isn't valid settings JSON"},
      {"{\"name\": \"x\"}", "has no schema version"},
      {"{\"schema\": 0}", "uses an old format (schema 0)"},
      {"{\"schema\": 4}", "newer version of Torvane (schema 4)"},
      {"{\"schema\": 3, \"name\": \"x\"}", "missing field"},
      {"[1]", "isn't valid settings JSON"},
  };
  for (const Case& c : cases) {
    const std::string got = load_error_text(load_job_file_text(c.text));
    EXPECT_NE(got.find(c.message), std::string::npos) << c.text << " gave " << got;
  }
  // A file that can't be opened is an Io error with the system's reason, apart from the errors
  // about a file's content.
  auto missing = load_job_file("/nonexistent-torvane/job.torvane");
  ASSERT_FALSE(missing.has_value());
  ASSERT_TRUE(missing.error().is<JobFileError::Io>());
  EXPECT_EQ(fmt_job_file_error(missing.error()),
            "Torvane couldn't open /nonexistent-torvane/job.torvane: No such file or directory.");
}

TEST(JobFileRead, FailedChecksAreReportedAndNothingFixedUp) {
  auto value = nlohmann::json::parse(fixture("schema1.vesk"));
  // The text still parses and every field has its right type; only the shape is wrong. That is why
  // the error must be Problems and not InvalidJson.
  value["parts"][0]["outer"]["pline"]["closed"] = false;
  auto job = load_job_file_text(value.dump());
  ASSERT_FALSE(job.has_value());
  ASSERT_TRUE(job.error().is<SettingsLoadError::Problems>());
  EXPECT_EQ(fmt_settings_load_error(job.error()), "has settings problems: Part plate has an outline that isn't closed.");
}

// A closed triangle without holes, which gives the validator nothing to report until a case
// changes it.
geometry::Part closed_part(const std::string& name, base::Uuid id) {
  geometry::Contour outer{0, kernel::pline_from_points(std::vector<kernel::P>{{0, 0}, {10, 0}, {10, 10}}, true),
                          geometry::ContourRole::Outer};
  return geometry::new_part_with_issues(id, name, {}, outer, {}, {});
}

// Each case spoils a fresh copy of the realistic job and lists every problem expected, in order.
// An extra problem fails the case as much as a missing one, so several cases also clear the copies
// that their change to the parts would leave dangling.
TEST(JobFileValidate, OrderedChecks) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(JobFile&)> change;
    // An empty message means that only the path is compared.
    std::vector<geometry::FieldProblem> want;
  };
  const std::vector<Case> cases = {
      {"no parts, one copy",
       [](JobFile& j) {
         j.parts.clear();
         j.starts.clear();
         // Leaves a single copy, so the list of problems holds just instances[0].
         j.instances.resize(1);
       },
       {{"instances[0].part_id", "A placed part refers to a part that isn't in the job."}}},
      {"open outline and hole on the third part",
       [](JobFile& j) {
         j.parts.resize(2);
         j.parts.push_back(closed_part("bracket", uuid(900)));
         j.parts[2].outer.pline.closed = false;
         // The hole is copied after the outline was opened, so it is open as well. Still only one
         // problem is expected: a part is named once, however many of its contours are open.
         j.parts[2].holes.push_back(j.parts[2].outer);
         j.instances.clear();
       },
       {{"parts[2]", "Part bracket has an outline that isn't closed."}}},
      {"one vertex counts as open",
       [](JobFile& j) {
         // The contour's closed flag is left alone here; the vertex count by itself makes it fail.
         j.parts[1].holes[0].pline.vertices.resize(1);
         j.instances.clear();
       },
       {{"parts[1]", "Part " + realistic_job().parts[1].name + " has an outline that isn't closed."}}},
      {"repeated id and open outline on the second part",
       [](JobFile& j) {
         // The repeat is reported on the later of the two parts, and ahead of that part's open
         // outline.
         j.parts[1].id = j.parts[0].id;
         j.parts[1].outer.pline.closed = false;
         j.instances.clear();
       },
       {{"parts[1].id", "Two parts have the same ID."},
        {"parts[1]", "Part " + realistic_job().parts[1].name + " has an outline that isn't closed."}}},
      {"infinite rotation", [=](JobFile& j) { j.instances[1].placed->rotation_deg = inf; },
       {{"instances[1].placed", "A placement isn't a number."}}},
      {"repeated copy id", [](JobFile& j) { j.instances[2].id = j.instances[0].id; },
       {{"instances[2].id", "Two parts on the sheet have the same ID."}}},
      {"sheet width 0", [](JobFile& j) { j.sheet.w_mm = 0; },
       {{"sheet.w_mm", "Sheet width must be greater than 0."}}},
      {"sheet width -1 and length NaN",
       [=](JobFile& j) {
         // A negative width and a NaN length get the same kind of sentence as 0, since none of
         // them is greater than 0.
         j.sheet.w_mm = -1;
         j.sheet.l_mm = nan;
       },
       {{"sheet.w_mm", "Sheet width must be greater than 0."},
        {"sheet.l_mm", "Sheet length must be greater than 0."}}},
      {"sheet width NaN after a preset problem",
       [=](JobFile& j) {
         j.sheet.w_mm = nan;
         // The sheet is spoiled first and the preset second, yet the preset's problem must come
         // first: the order belongs to the validator, not to the changes.
         j.preset.feed_mm_min = 0;
       },
       {{"preset.feed_mm_min", ""}, {"sheet.w_mm", "Sheet width must be greater than 0."}}},
  };
  for (const Case& c : cases) {
    JobFile job = realistic_job();
    c.change(job);
    auto got = validate_job_file(job).problems;
    // ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, c.want[i].path) << c.what;
      if (!c.want[i].message.empty()) {
        EXPECT_EQ(got[i].message, c.want[i].message) << c.what;
      }
    }
  }
  // The unchanged job has no problems, so whatever the cases above report comes from their own
  // change.
  EXPECT_TRUE(validate_job_file(realistic_job()).problems.empty());
  // An unplaced copy is not checked for numbers.
  JobFile unplaced = realistic_job();
  unplaced.instances[3].placed.reset();
  EXPECT_TRUE(validate_job_file(unplaced).problems.empty());
}

// Two kinds of refusal: the validator's Problems for a sheet without width, and the writer's
// Encode for numbers that the validator lets through. Either way the file already at the path must
// survive.
TEST_F(JobFileTest, SaveRefusesWhatCouldNotBeOpenedAgain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const fs::path path = dir_ / "job.torvane";
  {
    // The stream is a temporary, so it is closed and flushed at the end of this statement. The old
    // content is on disk before the first save is tried.
    std::ofstream(path) << "previous";
  }
  JobFile zero = realistic_job();
  zero.sheet.w_mm = 0;
  auto problems = save_job_file(path, zero);
  ASSERT_FALSE(problems.has_value());
  EXPECT_EQ(fmt_core_error(problems.error()), "Fix these settings first: Sheet width must be greater than 0.");

  // A value the writer cannot store as the reader takes it is named by its field.
  struct Case {
    std::function<void(JobFile&)> change;
    std::string message;
  } cases[] = {
      {[=](JobFile& j) { j.parts[1].holes[0].pline.vertices[2].x = nan; },
       "parts[1].holes[0].pline.vertices[2] isn't a finite number"},
      {[=](JobFile& j) { j.parts[0].outer.pline.vertices[1].bulge = nan; },
       "parts[0].outer.pline.vertices[1] isn't a finite number"},
      {[=](JobFile& j) { j.parts[0].outer.pline.vertices[3].bulge = 1.5; },
       "parts[0].outer.pline.vertices[3] has a bulge outside -1..1"},
      {[=](JobFile& j) { j.parts[0].features[0].islands[0].pline.vertices[0].bulge = -1.0000001; },
       "parts[0].features[0].islands[0].pline.vertices[0] has a bulge outside -1..1"},
      {[=](JobFile& j) { j.parts[0].bbox.max.y = nan; }, "parts[0].bbox.max.y isn't a finite number"},
      {[=](JobFile& j) { j.parts[0].area_mm2 = nan; }, "parts[0].area_mm2 isn't a finite number"},
      {[=](JobFile& j) { j.parts[0].open_lines[0].at.x = nan; }, "parts[0].open_lines[0].at.x isn't a finite number"},
      {[=](JobFile& j) { j.parts[0].issues[0].at = kernel::P{nan, 0}; },
       "parts[0].issues[0].at.x isn't a finite number"},
      {[=](JobFile& j) { j.parts[0].bevels[0].bevel.shape = geometry::Bevel::V{nan}; },
       "parts[0].bevels[0].bevel.angle_deg isn't a finite number"},
      {[=](JobFile& j) { j.sheet.cut[0][3] = nan; }, "sheet.cut[0][3] isn't a finite number"},
      {[=](JobFile& j) { j.starts[0].at.y = nan; }, "starts[0].at.y isn't a finite number"},
  };
  // Each change starts from a fresh job, so the field named in the error can only be the one just
  // spoiled.
  for (const Case& c : cases) {
    JobFile job = realistic_job();
    c.change(job);
    auto r = save_job_file(path, job);
    ASSERT_FALSE(r.has_value()) << c.message;
    // Encode rather than Problems shows that the ordered checks did not catch the value and the
    // writer did.
    ASSERT_TRUE(r.error().is<CoreError::Encode>()) << fmt_core_error(r.error());
    // A search, not a comparison, because the field's message stands inside the longer sentence
    // that Encode gives.
    EXPECT_NE(fmt_core_error(r.error()).find(c.message), std::string::npos) << fmt_core_error(r.error());
  }
  // The loader's own refusal of the same bulge, for comparison.
  auto value = nlohmann::json::parse(*write_job_file_json(realistic_job()));
  // A vertex is stored as an array with the bulge at index 2. The value is put into the JSON
  // directly, since the writer would refuse it.
  value["parts"][0]["outer"]["pline"]["vertices"][3][2] = 1.5;
  EXPECT_NE(load_error_text(load_job_file_text(value.dump())).find("polyline bulge is outside -1..=1"),
            std::string::npos);
  // After all these refusals the earlier file is unchanged, and no temporary file is left beside
  // it.
  EXPECT_EQ(*base::read_file(path), "previous");
  EXPECT_FALSE(fs::exists(dir_ / "job.torvane.tmp"));
}

// The record as the loader gives it back: schema 3, copies with a mirrored
// placement marked mirrored, parts rebuilt from their contours.
JobFile as_loaded(JobFile job) {
  job.schema = 3;
  // Works one way only: a mirrored placement sets the flag, but an unmirrored or missing placement
  // never clears it.
  for (geometry::Instance& inst : job.instances)
    if (inst.placed && inst.placed->mirrored) inst.mirrored = true;
  job.parts = convert_loaded_parts(std::move(job.parts));
  return job;
}

// The counterpart of the refusals: whatever the saver accepts must open again and equal
// `as_loaded` of what was saved. A field added to the job belongs in one of these records with a
// value other than its default, or its loss would go unseen.
TEST_F(JobFileTest, EveryJobTheSaverTakesLoadsBackEqual) {
  std::vector<std::pair<std::string, JobFile>> jobs;
  jobs.emplace_back("realistic", realistic_job());
  {
    JobFile j = realistic_job();
    // The writer ignores this 1, so the expected record has schema 3.
    j.schema = 1;
    j.starts.clear();
    j.stock.reset();
    j.offcuts = false;
    j.rest = true;
    j.thickness_mm.reset();
    j.instances[0].mirrored = false;
    j.instances[1].mirrored = false;  // its placement is mirrored
    jobs.emplace_back("options flipped", j);
  }
  {
    JobFile j = realistic_job();
    // A bulge is the tangent of a quarter of the arc's angle: 180° gives tan 45° = 1. Both signs
    // of the limit must be accepted, while -1.0000001 is refused in the test above.
    j.parts[0].outer.pline.vertices[1].bulge = 1.0;  // half circles at the limit
    j.parts[0].outer.pline.vertices[3].bulge = -1.0;
    // The quotes and the line feed need escaping in JSON, and the dash and the ø take more than
    // one byte in UTF-8.
    j.parts[1].name = "tab \"B\" – ø 8\n";
    // One nanosecond after the epoch: a writer that rounded to milliseconds or whole seconds would
    // lose it.
    j.created = base::Timestamp{0, 1};
    j.modified = base::Timestamp{253402300799, 999999999};  // the last instant of 9999
    jobs.emplace_back("edges", j);
  }
  {
    JobFile j = realistic_job();
    // A job without parts, copies or starts is valid and can be saved, unlike one that keeps a
    // copy of a missing part.
    j.parts.clear();
    j.instances.clear();
    j.starts.clear();
    jobs.emplace_back("empty", j);
  }
  auto old = load_job_file_text(fixture("schema1.vesk"));
  ASSERT_TRUE(old.has_value()) << load_error_text(old);
  jobs.emplace_back("schema 1 file", *old);

  for (const auto& [what, job] : jobs) {
    // The path is the same for every job, so each save after the first also replaces an existing
    // file.
    const fs::path path = dir_ / "job.torvane";
    auto saved = save_job_file(path, job);
    ASSERT_TRUE(saved.has_value()) << what << ": " << fmt_core_error(saved.error());
    auto loaded = load_job_file(path);
    ASSERT_TRUE(loaded.has_value()) << what << ": " << fmt_job_file_error(loaded.error());
    EXPECT_EQ(*loaded, as_loaded(job)) << what;
  }
}

// Case doesn't matter, and only the last extension counts: job.torvane.bak is no job file. A bare
// "torvane" has no extension, and neither has ".torvane", where the dot begins the name.
TEST(JobFileExtensions, JobAndDrawingFiles) {
  struct Case {
    const char* path;
    bool job;
    bool drawing;
  } cases[] = {
      {"Shop.TORVANE", true, false}, {"old.Vesk", true, false},    {"/a/job.torvane.bak", false, false},
      {"torvane", false, false},     {"/a/.torvane", false, false}, {"PART.HPGL", false, true},
      {"part.dxb", false, false},    {"p.Dxf", false, true},        {"p.svg", false, true},
      {"p.plt", false, true},        {"p.hpg", false, true},        {"p.HGL", false, true},
  };
  // Both tests run on every path, so a job file must also be refused as a drawing and a drawing as
  // a job.
  for (const Case& c : cases) {
    EXPECT_EQ(is_job_file_extension(c.path), c.job) << c.path;
    EXPECT_EQ(has_drawing_extension(c.path), c.drawing) << c.path;
  }
}

}  // namespace
