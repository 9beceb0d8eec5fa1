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

TEST(FolderLock, MissingFolderIsAnErrorOfItsOwn) {
  TempFolder folder;
  auto lock = lock_folder(folder.path() / "missing", "app.lock");
  ASSERT_FALSE(lock);
  EXPECT_FALSE(held_by_another_process(lock.error()));
}

}  // namespace
}  // namespace torvane::base
