// Autosaves on a temporary data folder: the file name, listing newest first
// with one entry per job id, what the listing leaves out (and leaves on disk),
// deleting both extensions, and a refused autosave leaving the previous one.
#include "core/files/autosave.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <limits>
#include <string>

#include "base/files.hpp"
#include "core/tests/job_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace torvane;
using namespace torvane::core;
using torvane::core::test::realistic_job;
using torvane::core::test::uuid;

// Jobs built by job() are saved into a temporary data folder, by autosave_job_file under their
// regular name or by write_as under a chosen one, and list_autosaves and delete_autosaves are then
// judged by what they return and what stays on disk. The number passed to job() fixes both id and
// name, so a listed name tells which job, and which copy of it, won. SetUp starts without an
// "autosave" folder, which the tests create as they need it.
class AutosaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("torvane-autosave-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The path is the same on every run of a test, so files from an aborted run must go first or
    // they would be listed too.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  JobFile job(unsigned id, std::int64_t modified_s, std::uint32_t nanos = 0) {
    JobFile j = realistic_job();
    j.id = uuid(id);
    j.name = fmt::format("Job {}", id);
    j.modified = base::Timestamp{modified_s, nanos};
    return j;
  }
  // This bypasses the autosave naming, so a job can sit under any file name or extension. A failed
  // ASSERT here leaves just this helper, not the calling test.
  void write_as(const JobFile& j, const fs::path& path) { ASSERT_TRUE(save_job_file(path, j).has_value()); }
  std::vector<std::string> listed_names() {
    std::vector<std::string> out;
    for (const AutosaveEntry& e : list_autosaves(dir_)) out.push_back(e.name);
    return out;
  }
  fs::path dir_;
};

TEST_F(AutosaveTest, PathIsTheIdInLowerCase) {
  // The high 64 bits become the first half of the id's text and the low 64 bits the second:
  // 0xABCDEF0123456789 is printed as "abcdef01-2345-6789".
  base::Uuid id = base::uuid_from_value((static_cast<unsigned __int128>(0xABCDEF0123456789ULL) << 64) | 0xFEDCBA9876543210ULL);
  EXPECT_EQ(autosave_path("/data", id, "vesk"), fs::path("/data/autosave/abcdef01-2345-6789-fedc-ba9876543210.vesk"));
}

TEST_F(AutosaveTest, NoFolderListsEmptyAndDeletes) {
  EXPECT_TRUE(list_autosaves(dir_).empty());
  // Deleting where nothing exists succeeds: an absent file does not count as a failure.
  EXPECT_TRUE(delete_autosaves(dir_, uuid(1)).has_value());
}

TEST_F(AutosaveTest, NewestFirstOncePerJobWithStoredTimes) {
  auto a = autosave_job_file(dir_, job(1, 1000));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, autosave_path(dir_, uuid(1), "torvane"));
  ASSERT_TRUE(autosave_job_file(dir_, job(2, 3000, 5)));
  ASSERT_TRUE(autosave_job_file(dir_, job(3, 3000, 7)));  // same second, later fraction
  // An older .vesk of job 1 and a newer copy of job 2 under another name.
  JobFile old_one = job(1, 500);
  old_one.name = "Job 1 old";
  write_as(old_one, autosave_path(dir_, uuid(1), "vesk"));
  JobFile copy = job(2, 4000);
  copy.name = "Job 2 copy";
  // The upper-case extension still counts, and the job is known by the id inside the file, since
  // "copy" is no id at all.
  write_as(copy, dir_ / "autosave" / "copy.TORVANE");
  // Equal times: the folder's first name wins.
  JobFile twin_a = job(4, 200);
  twin_a.name = "Job 4 a";
  JobFile twin_b = job(4, 200);
  twin_b.name = "Job 4 b";
  // "b" is written before "a", so the win of "a" below comes from name order, not from the order
  // of writing.
  write_as(twin_b, dir_ / "autosave" / "b.torvane");
  write_as(twin_a, dir_ / "autosave" / "a.torvane");

  // Worked through by stored seconds: job 2 has 3000 and 4000, so its copy wins; job 3 has 3000;
  // job 1 has 1000 and 500, so the .torvane wins; job 4 ties at 200.
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Job 2 copy", "Job 3", "Job 1", "Job 4 a"}));
  auto entries = list_autosaves(dir_);
  EXPECT_EQ(entries[1].id, uuid(3));
  EXPECT_EQ(entries[1].modified, (base::Timestamp{3000, 7}));
  EXPECT_EQ(entries[2].path, autosave_path(dir_, uuid(1), "torvane"));

  // The stored time counts, not the file's.
  fs::last_write_time(autosave_path(dir_, uuid(1), "vesk"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  // The file of "Job 1 old" is now the most recently touched one, yet its stored 500 still loses
  // to 1000.
  EXPECT_EQ(list_autosaves(dir_)[2].name, "Job 1");

  ASSERT_TRUE(delete_autosaves(dir_, uuid(1)).has_value());
  EXPECT_FALSE(fs::exists(autosave_path(dir_, uuid(1), "torvane")));
  EXPECT_FALSE(fs::exists(autosave_path(dir_, uuid(1), "vesk")));
  // Both files of job 1 had to go; had the .vesk stayed, "Job 1 old" would now appear in the list.
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Job 2 copy", "Job 3", "Job 4 a"}));
}

TEST_F(AutosaveTest, UnloadableAndOtherFilesAreLeftOutAndStay) {
  ASSERT_TRUE(autosave_job_file(dir_, job(1, 1000)));
  const fs::path folder = dir_ / "autosave";
  std::ofstream(folder / (base::uuid_text(uuid(2)) + ".torvane.tmp")) << *base::read_file(autosave_path(dir_, uuid(1), "torvane"));
  // The text stops in the middle of the object, so it cannot be parsed.
  std::ofstream(folder / "broken.torvane") << "{\"schema\": 3";
  // A job that fails its checks (an open outline).
  std::string open = *base::read_file(autosave_path(dir_, uuid(1), "torvane"));
  // The 14 characters are the length of the searched text. Should the saved format change so that
  // it isn't found, replace throws and the test fails instead of testing an intact job.
  open.replace(open.find("\"closed\": true"), 14, "\"closed\": false");
  // The copy needs an id of its own: with job 1's id, the rule of one entry per job could hide it
  // and the test would prove nothing.
  open.replace(open.find(base::uuid_text(uuid(1))), 36, base::uuid_text(uuid(5)));
  std::ofstream(folder / "open.vesk") << open;
  fs::create_directories(folder / "folder.torvane");

  EXPECT_EQ(listed_names(), std::vector<std::string>{"Job 1"});
  for (const char* name : {"broken.torvane", "open.vesk"}) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::exists(folder / (base::uuid_text(uuid(2)) + ".torvane.tmp")));
}

TEST_F(AutosaveTest, RefusedAutosaveLeavesThePreviousOne) {
  ASSERT_TRUE(autosave_job_file(dir_, job(1, 1000)));
  const fs::path path = autosave_path(dir_, uuid(1), "torvane");
  const std::string before = *base::read_file(path);

  // Both refused jobs carry the later time 2000, so the 1000 checked at the end shows that neither
  // reached the disk.
  JobFile zero = job(1, 2000);
  zero.sheet.w_mm = 0;
  auto refused = autosave_job_file(dir_, zero);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_core_error(refused.error()), "Fix these settings first: Sheet width must be greater than 0.");

  JobFile nan_vertex = job(1, 2000);
  // JSON has no way to write NaN. This failure arrives as an Encode error that names the vertex,
  // unlike the zero width, which is reported as a settings problem.
  nan_vertex.parts[0].outer.pline.vertices[2].y = std::numeric_limits<double>::quiet_NaN();
  auto encode = autosave_job_file(dir_, nan_vertex);
  ASSERT_FALSE(encode.has_value());
  ASSERT_TRUE(encode.error().is<CoreError::Encode>());
  EXPECT_NE(fmt_core_error(encode.error()).find("parts[0].outer.pline.vertices[2]"), std::string::npos);

  EXPECT_EQ(*base::read_file(path), before);
  auto entries = list_autosaves(dir_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].modified, (base::Timestamp{1000, 0}));
}

TEST_F(AutosaveTest, DeleteReportsOtherFailures) {
  // A folder in the place of the .torvane file cannot be removed as a file
  // while it holds something; the .vesk is then not tried.
  const fs::path in_the_way = autosave_path(dir_, uuid(1), "torvane");
  fs::create_directories(in_the_way / "inside");
  write_as(job(1, 1000), autosave_path(dir_, uuid(1), "vesk"));
  auto r = delete_autosaves(dir_, uuid(1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().path, in_the_way);
  // The surviving .vesk fixes the order: the .torvane is removed first, and its failure ends the
  // deletion.
  EXPECT_TRUE(fs::exists(autosave_path(dir_, uuid(1), "vesk")));
}

}  // namespace
