// Writing data files: folders made on the way, the ".bak" generations, the
// files that skip it, and which path each failure names in the user's text.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/tests/file_size_limit.hpp"
#include "core/files/atomic_write.hpp"

namespace {
using namespace torvane::core;
namespace fs = std::filesystem;

// Real files under a private temporary folder carry these tests: a test prepares dir_ with put,
// calls write_file_atomic, then reads the disk back with contents and takes a failure apart with
// io_of. SetUp and TearDown clear dir_, so tests share no state. The permission test also needs
// AsUnprivilegedUser, held around the write alone, because root would otherwise succeed where the
// test expects a refusal.
class AtomicWriteTest : public ::testing::Test {
 protected:
  // The test name and process id together keep parallel runs apart; remove_all still comes first,
  // because process ids are reused and an aborted run may have left its folder.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("torvane_core_write_") + info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // A test may leave "data" without write permission, and an ordinary user could then not delete
    // what is in it. Most tests have no such folder, so the error goes into ec and is ignored.
    fs::permissions(dir_ / "data", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }

  // A file that is missing reads as "", so comparing with a non-empty text also proves that the
  // file exists. Binary mode keeps the bytes as written.
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call looks at it.
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  // The Io error's path and its user text.
  static const torvane::base::FileError& io_of(const CoreError& e) {
    // The function returns a reference, so the fallback must outlive the call. With it, a wrong
    // error kind is reported as a failed expectation instead of a null dereference.
    static const torvane::base::FileError none{};
    const auto* io = e.get<CoreError::Io>();
    EXPECT_NE(io, nullptr) << fmt_core_error(e);
    return io ? io->error : none;
  }

  fs::path dir_;
};

TEST(AppendToFileName, SuffixGoesOnTheWholeFileName) {
  struct Case {
    const char* path;
    const char* suffix;
    const char* out;
  };
  // The suffix goes after the existing extension, dots in folder names play no part, and an empty
  // last component simply becomes the suffix: "/data/" gives "/data/.tmp".
  const Case cases[] = {
      {"/data/machine.json", ".tmp", "/data/machine.json.tmp"},
      {"/data/costs.json", ".bak", "/data/costs.json.bak"},
      {"machine.json", ".tmp", "machine.json.tmp"},
      {"/data/machines/plasma-k3x9.json", ".bak", "/data/machines/plasma-k3x9.json.bak"},
      {"/home/u/.local/share/com.marrowfield.torvane", ".adopting", "/home/u/.local/share/com.marrowfield.torvane.adopting"},
      {"/data/v1.2/job", ".tmp", "/data/v1.2/job.tmp"},
      {"/data/", ".tmp", "/data/.tmp"},
      {"", ".tmp", ".tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(append_to_file_name(c.path, c.suffix), fs::path(c.out)) << c.path;
}

TEST_F(AtomicWriteTest, BackupsFollowTheWrites) {
  // Neither "data" nor "deeper" exists yet, so the first write has to make both.
  const fs::path target = dir_ / "data" / "deeper" / "costs.json";
  ASSERT_TRUE(write_file_atomic(target, "{\n  \"schema\": 3\n}\n", false));
  EXPECT_EQ(contents(target), "{\n  \"schema\": 3\n}\n");
  // The first write has no earlier file to keep, hence no backup.
  EXPECT_FALSE(fs::exists(dir_ / "data" / "deeper" / "costs.json.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "deeper" / "costs.json.tmp"));

  ASSERT_TRUE(write_file_atomic(target, "second", false));
  EXPECT_EQ(contents(target), "second");
  EXPECT_EQ(contents(dir_ / "data" / "deeper" / "costs.json.bak"), "{\n  \"schema\": 3\n}\n");

  // There is one backup generation: this write replaces the first text in the .bak with "second",
  // and the first text is gone.
  ASSERT_TRUE(write_file_atomic(target, "third", false));
  EXPECT_EQ(contents(target), "third");
  EXPECT_EQ(contents(dir_ / "data" / "deeper" / "costs.json.bak"), "second");
}

TEST_F(AtomicWriteTest, SkippedBackupIsNeverTouched) {
  const fs::path target = dir_ / "recent.json";
  put(dir_ / "recent.json.bak", "an old backup");
  ASSERT_TRUE(write_file_atomic(target, "one", true));
  // This second write does have an earlier text, "one", that could be backed up; with true as the
  // third argument the old .bak must survive it.
  ASSERT_TRUE(write_file_atomic(target, "two", true));
  EXPECT_EQ(contents(target), "two");
  EXPECT_EQ(contents(dir_ / "recent.json.bak"), "an old backup");
}

TEST_F(AtomicWriteTest, ALeftoverTemporaryFileIsReplaced) {
  const fs::path target = dir_ / "machine.json";
  // The leftover is far longer than the new text, so writing over it without truncating would
  // leave a tail of x's behind "short".
  put(dir_ / "machine.json.tmp", std::string(1000, 'x'));
  ASSERT_TRUE(write_file_atomic(target, "short", false));
  EXPECT_EQ(contents(target), "short");
  EXPECT_FALSE(fs::exists(dir_ / "machine.json.tmp"));
  // The temporary name is the whole file name plus ".tmp", not the name with its extension
  // swapped.
  EXPECT_FALSE(fs::exists(dir_ / "machine.tmp"));
}

TEST_F(AtomicWriteTest, AFolderAsTargetIsRefusedAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "costs.json";
  fs::create_directory(target);
  put(target / "inside", "kept");
  auto r = write_file_atomic(target, "the whole new text", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(io_of(r.error()).path, target);
  EXPECT_EQ(app_error_kind(r.error()), AppErrorKind::io);
  EXPECT_EQ(fmt_core_error(r.error()), "costs.json isn't a file.");
  EXPECT_FALSE(fs::exists(dir_ / "costs.json.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "costs.json.tmp"));
  EXPECT_EQ(contents(target / "inside"), "kept");
}

TEST_F(AtomicWriteTest, AFolderThatCannotBeMadeIsNamed) {
  // A regular file blocks the path, so "data/machines" cannot be created. The error has to name
  // that folder, not router.json inside it.
  put(dir_ / "data", "a file where the folder should be");
  auto r = write_file_atomic(dir_ / "data" / "machines" / "router.json", "x", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(io_of(r.error()).path, dir_ / "data" / "machines");
  EXPECT_EQ(contents(dir_ / "data"), "a file where the folder should be");
}

// Root writes into read-only folders anyway, so a root run writes as an
// unprivileged file-system user (this thread only) for the duration.
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser() {
    if (::geteuid() == 0) {
      // setfsuid returns the previous id whether or not it succeeded, so this result serves for
      // restoring but says nothing about success; effective() finds that out. Leaving id 0 also
      // drops root's override of file permissions.
      previous_ = ::setfsuid(65534);
      changed_ = true;
    }
  }
  ~AsUnprivilegedUser() {
    if (changed_) ::setfsuid(previous_);
  }
  // A copy would restore the id a second time, possibly while another guard still relies on the
  // changed one.
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
  // An id of -1 is invalid, so this call changes nothing and just returns the id now in force.
  bool effective() const { return !changed_ || ::setfsuid(-1) == 65534; }

 private:
  int previous_ = 0;
  bool changed_ = false;
};

// A failure names the file the user knows, never the temporary file beside
// it: a data file and a document the user chose alike.
TEST_F(AtomicWriteTest, AReadOnlyFolderOrAFullDiskNamesTheTargetNotItsTemporaryFile) {
  const fs::path folder = dir_ / "data";
  fs::create_directory(folder);
  put(folder / "costs.json", "old");
  // This gives mode 0755: the unprivileged user must be able to pass through dir_, or the failure
  // would come from here and not from the read-only folder.
  fs::permissions(dir_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    FileAccess access;
    fs::path named;
  } cases[] = {
      {FileAccess::private_data, folder / "costs.json"},
      {FileAccess::user_document, folder / "costs.json"},
  };
  for (const Case& c : cases) {
    // Declared outside the block so that the result outlives the user switch; the checks below run
    // with the normal id again.
    torvane::expected<void, CoreError> r;
    {
      AsUnprivilegedUser user;
      if (!user.effective()) GTEST_SKIP() << "cannot drop the file-system user here";
      r = write_file_atomic(folder / "costs.json", "new", false, c.access);
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(io_of(r.error()).path, c.named);
    EXPECT_EQ(fmt_core_error(r.error()),
              "Torvane couldn't save " + c.named.string() + ": Permission denied. Check that you can write to that folder.");
    EXPECT_EQ(contents(folder / "costs.json"), "old");
  }
  // A full disk stops the temporary file half written: the message is the
  // save of costs.json all the same.
  fs::permissions(folder, fs::perms::owner_all);
  torvane::expected<void, CoreError> full;
  {
    // The text is 20 bytes against a limit of 4, so the write breaks off midway. The limit object
    // is confined to this block, away from the checks that follow.
    torvane::base::testing::FileSizeLimit limit(4);
    ASSERT_TRUE(limit.set());
    full = write_file_atomic(folder / "costs.json", "more than four bytes", false);
  }
  ASSERT_FALSE(full);
  EXPECT_EQ(fmt_core_error(full.error()),
            "Torvane couldn't save " + (folder / "costs.json").string() +
                ": File too large. Check that you can write to that folder.");
  EXPECT_EQ(contents(folder / "costs.json"), "old");
  EXPECT_FALSE(fs::exists(folder / "costs.json.tmp"));
}

}  // namespace
