#include "base/folder_lock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/tests/temp_folder.hpp"

namespace torvane::base {
namespace {

using testing::TempFolder;

// flock locks belong to the open file, so a second open in this process
// meets the first lock just as another process would; a child shows the
// lock holds across processes and is let go when its holder ends.
TEST(FolderLock, OneHolderAtATime) {
  TempFolder folder;
  auto first = lock_folder(folder.path(), "app.lock");
  ASSERT_TRUE(first) << first.error().message();
  auto second = lock_folder(folder.path(), "app.lock");
  ASSERT_FALSE(second);
  EXPECT_TRUE(held_by_another_process(second.error()));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(lock_folder(folder.path(), "app.lock") ? 1 : 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a child took the held lock";

  { FolderLock let_go = std::move(*first); }
  EXPECT_TRUE(lock_folder(folder.path(), "app.lock"));
}

// A lock file this process may not open could be held by a copy its owner
// runs: counted as held, so no second copy starts beside that one.
TEST(FolderLock, ALockFileThatCannotBeOpenedCountsAsHeld) {
  TempFolder folder;
  const std::filesystem::path lock = folder.path() / "app.lock";
  std::filesystem::create_symlink(folder.path() / "elsewhere", lock);
  auto through_link = lock_folder(folder.path(), "app.lock");
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(held_by_another_process(through_link.error())) << through_link.error().message();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere"));
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);
  auto folder_there = lock_folder(folder.path(), "app.lock");
  ASSERT_FALSE(folder_there);
  EXPECT_TRUE(held_by_another_process(folder_there.error()));
  std::filesystem::remove(lock);

  // Another user's private lock file, as that user's copy leaves it.
  if (::geteuid() != 0) GTEST_SKIP() << "a second user can be taken only with root's rights";
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    auto lock_of_other = lock_folder(folder.path(), "app.lock");
    _exit(lock_of_other ? 0 : 1);  // the lock file stays behind, 0600
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65533) != 0 || ::setuid(65533) != 0) _exit(2);
    auto mine = lock_folder(folder.path(), "app.lock");
    _exit(!mine && held_by_another_process(mine.error()) ? 0 : 1);
  }
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's lock file was taken as no lock possible";
}

TEST(FolderLock, MissingFolderIsAnErrorOfItsOwn) {
  TempFolder folder;
  auto lock = lock_folder(folder.path() / "missing", "app.lock");
  ASSERT_FALSE(lock);
  EXPECT_FALSE(held_by_another_process(lock.error()));
}

}  // namespace
}  // namespace torvane::base
