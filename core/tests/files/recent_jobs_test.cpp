// The recent-jobs list on a temporary data folder: the limit of ten, moving
// an entry to the front, component-wise path equality with case counting,
// damaged files reading as empty and being replaced, schema 2 rewritten as 3.
#include "core/files/recent_jobs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <algorithm>

#include "base/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace torvane;
using namespace torvane::core;

class RecentJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("torvane-recent-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const std::string& text) { std::ofstream(dir_ / "recent.json", std::ios::binary) << text; }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const RecentJob& j : read_recent_jobs(dir_)) out.push_back(j.path.string());
    return out;
  }
  fs::path dir_;
};

TEST_F(RecentJobsTest, TenNewestFirstWithoutRepeats) {
  EXPECT_TRUE(read_recent_jobs(dir_).empty());
  for (int i = 0; i < 11; ++i)
    ASSERT_TRUE(remember_recent_job(dir_, fmt::format("/jobs/job{}.torvane", i), fmt::format("Job {}", i)));
  std::vector<std::string> want;
  for (int i = 10; i >= 1; --i) want.push_back(fmt::format("/jobs/job{}.torvane", i));
  EXPECT_EQ(paths(), want);  // the oldest dropped

  // Remembering again moves to the front with the new name, no growth; the
  // same path written another way is the same file.
  ASSERT_TRUE(remember_recent_job(dir_, "/jobs//job5.torvane", "Renamed"));
  auto jobs = read_recent_jobs(dir_);
  ASSERT_EQ(jobs.size(), 10u);
  EXPECT_EQ(jobs[0].name, "Renamed");
  EXPECT_EQ(jobs[0].path, fs::path("/jobs//job5.torvane"));
  EXPECT_GE(jobs[0].opened, jobs[1].opened);
  EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(),
                          [](const RecentJob& j) { return j.path == fs::path("/jobs/job5.torvane"); }),
            1);

  // Letter case counts: a second entry.
  ASSERT_TRUE(remember_recent_job(dir_, "/jobs/JOB5.torvane", "Upper"));
  EXPECT_EQ(paths()[0], "/jobs/JOB5.torvane");
  EXPECT_EQ(paths()[1], "/jobs//job5.torvane");

  // Forgetting removes every entry of that path; a path not listed rewrites
  // the same entries.
  ASSERT_TRUE(forget_recent_job(dir_, "/jobs/job5.torvane"));
  EXPECT_EQ(paths().size(), 9u);
  const auto before = read_recent_jobs(dir_);
  ASSERT_TRUE(forget_recent_job(dir_, "/jobs/none.torvane"));
  EXPECT_EQ(read_recent_jobs(dir_), before);
  EXPECT_FALSE(fs::exists(dir_ / "recent.json.bak"));
}

TEST_F(RecentJobsTest, DamagedFilesReadEmptyAndAreReplaced) {
  const std::string entry = R"({"path": "/a.torvane", "name": "A", "opened": "2024-03-01T12:00:00Z")";
  for (const std::string& text : {
           std::string(R"({"schema": 4, "jobs": []})"),
           R"({"schema": 3, "jobs": [)" + entry + R"(, "pinned": true}]})",
           std::string(R"({"schema": 3, "jobs": [)"),
           std::string(R"({"jobs": []})"),
           R"({"schema": 3, "schema": 3, "jobs": [)" + entry + "}]}",
       }) {
    put(text);
    EXPECT_TRUE(read_recent_jobs(dir_).empty()) << text;
    ASSERT_TRUE(remember_recent_job(dir_, "/b.torvane", "B"));
    EXPECT_EQ(paths(), std::vector<std::string>{"/b.torvane"}) << text;
  }
}

TEST_F(RecentJobsTest, SchemaTwoIsReadAndRewrittenAsThree) {
  put(R"({"schema": 2, "jobs": [{"path": "/a.torvane", "name": "A", "opened": "2024-03-01T12:00:00.5Z"}]})");
  auto jobs = read_recent_jobs(dir_);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].opened, (base::Timestamp{1709294400, 500000000}));
  ASSERT_TRUE(remember_recent_job(dir_, "/b.torvane", "B"));
  const std::string text = *base::read_file(dir_ / "recent.json");
  const auto value = nlohmann::json::parse(text);
  EXPECT_EQ(value["schema"], 3);
  EXPECT_EQ(value["jobs"][1]["opened"], "2024-03-01T12:00:00.5Z");
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(RecentJobsTest, PathThatIsNotUnicodeFailsToWriteAndLeavesTheFile) {
  ASSERT_TRUE(remember_recent_job(dir_, "/a.torvane", "A"));
  const std::string before = *base::read_file(dir_ / "recent.json");
  auto r = remember_recent_job(dir_, std::string("/bad\xff.torvane"), "Bad");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<CoreError::Encode>());
  EXPECT_EQ(*base::read_file(dir_ / "recent.json"), before);
}

}  // namespace
