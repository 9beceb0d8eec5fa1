/*
 * Runs the command bodies directly on a state loaded from a temporary folder, without dispatch or
 * a page. The forget_recent tests check the list it returns, what is left on disk, and its locking
 * against a second writer; the last test looks for fixed parts in the diagnostics text.
 */
#include "app/commands/app_bodies.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using base::testing::TempFolder;

TEST(ForgetRecent, RunsUnderTheStateLockSoThatNoChangeOfAnotherWriterIsLost) {
  TempFolder data;
  auto state = load_app_state(data.path(), data.path() / "logs");
  ASSERT_TRUE(core::remember_recent_job(data.path(), "/jobs/kept.torvane", "kept"));
  std::thread saver([&] {
    // What a save does with the recent list, under the same lock.
    for (int i = 0; i < 200; ++i) {
      // Held over the whole read and write of the list; forget_recent must take the same lock, or
      // one writer could put back a list that lacks the other's entry.
      auto inner = lock_inner(*state);
      ASSERT_TRUE(core::remember_recent_job(data.path(), "/jobs/" + std::to_string(i) + ".torvane", "job"));
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(forget_recent(*state, "/jobs/kept.torvane"));
  saver.join();
  const auto jobs = core::read_recent_jobs(data.path());
  // Newest first: jobs[0] is /jobs/199.torvane, the last one saved, and jobs[1] is
  // /jobs/198.torvane. A lost save among the newest would break this run.
  ASSERT_EQ(jobs.size(), core::max_recent_jobs);
  for (std::size_t k = 0; k < jobs.size(); ++k)
    EXPECT_EQ(jobs[k].path, "/jobs/" + std::to_string(199 - k) + ".torvane");
}

TEST(ForgetRecent, AnswersTheListReadAfreshAndAnUnwritableFileIsAnIoError) {
  TempFolder data;
  auto state = load_app_state(data.path(), data.path() / "logs");
  ASSERT_TRUE(core::remember_recent_job(data.path(), "/jobs/a.torvane", "a"));
  ASSERT_TRUE(core::remember_recent_job(data.path(), "/jobs/b.torvane", "b"));
  auto left = forget_recent(*state, "/jobs/a.torvane");
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].path, "/jobs/b.torvane");
  // Forgetting a path that is not in the list is no error and leaves the list as it was.
  auto same = forget_recent(*state, "/jobs/none.torvane");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->size(), 1u);

  // A data folder that is a file cannot take recent.json.
  std::ofstream(data.path() / "a file") << "x";
  state->data_dir = data.path() / "a file";
  auto failed = forget_recent(*state, "/jobs/b.torvane");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Io);
}

TEST(Diagnostics, NamesTheMachineTheFoldersAndTheLogLines) {
  TempFolder data;
  auto state = load_app_state(data.path(), data.path() / "logs");
  const std::string text = diagnostics(*state);
  EXPECT_NE(text.find("Machine: not set up"), std::string::npos);
  EXPECT_NE(text.find("Data folder: " + data.path().string()), std::string::npos);
  EXPECT_NE(text.find("(no log lines yet)"), std::string::npos);
}

}  // namespace
}  // namespace torvane::app
