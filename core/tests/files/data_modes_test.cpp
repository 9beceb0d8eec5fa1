// The data folder holds the admin PIN's hash, the sync state and the stock:
// what the stores create there is private to the user, and what already
// exists keeps the mode the user gave it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/tests/temp_folder.hpp"
#include "core/sync/admin_pin.hpp"
#include "core/files/atomic_write.hpp"
#include "core/files/job_file.hpp"
#include "core/stock/stock.hpp"
#include "core/sync/sync_state.hpp"

namespace torvane::core {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(DataModes, TheStoresMakePrivateFoldersAndFiles) {
  base::testing::TempFolder temp;
  const mode_t mask = ::umask(022);
  const fs::path data = temp.path() / "config" / "torvane";
  ASSERT_TRUE(set_admin_pin(data, "4711"));
  ASSERT_TRUE(save_sync_state(data, SyncState{}));
  ASSERT_TRUE(save_inventory(data, Inventory{}));
  EXPECT_EQ(mode_of(temp.path() / "config"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  for (const auto& e : fs::directory_iterator(data)) EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();

  // An existing file keeps its mode; so does the folder it is in.
  ASSERT_EQ(::chmod(data.c_str(), 0750), 0);
  const fs::path stock = data / "stock.json";
  ASSERT_EQ(::chmod(stock.c_str(), 0640), 0);
  ASSERT_TRUE(save_inventory(data, Inventory{}));
  EXPECT_EQ(mode_of(stock), 0640u);
  EXPECT_EQ(mode_of(data), 0750u);

  // A document the user saves elsewhere is the user's file: the umask's
  // mode, in a folder the user made (none is made for it), and a mode the
  // user gave it stays when it is saved again.
  const fs::path job = temp.path() / "jobs" / "bracket.torvane";
  auto refused = write_file_atomic(job, "{}", true, FileAccess::user_document);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(job.parent_path()));
  fs::create_directories(job.parent_path());
  ASSERT_TRUE(write_file_atomic(job, "{}", true, FileAccess::user_document));
  EXPECT_EQ(mode_of(job), 0644u);
  ASSERT_EQ(::chmod(job.c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomic(job, "{ }", true, FileAccess::user_document));
  EXPECT_EQ(mode_of(job), 0600u);
  ::umask(mask);
}

}  // namespace
}  // namespace torvane::core
