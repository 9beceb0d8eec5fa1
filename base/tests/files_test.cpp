#include "base/files.hpp"

#include "base/echo.hpp"
#include "base/tests/file_size_limit.hpp"
#include "base/tests/odd_targets.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace torvane::base {
namespace {

namespace fs = std::filesystem;

// A fresh, empty folder for one test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / fmt_name(info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string fmt_name(const char* test) {
    return std::string("torvane_files_") + test + "_" + std::to_string(::getpid());
  }

  std::string contents(const fs::path& p) {
    auto r = read_file(p);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : std::string();
  }

  fs::path dir_;
};

mode_t current_umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

AtomicWrite data_file(const fs::path& target, bool keep_backup) {
  return AtomicWrite{target.filename().string() + ".tmp", keep_backup};
}

TEST_F(FilesTest, BackupHoldsThePreviousVersion) {
  const fs::path target = dir_ / "costs.json";
  const fs::path backup = dir_ / "costs.json.bak";
  ASSERT_TRUE(write_file_atomic(target, "first\n", data_file(target, true)));
  EXPECT_EQ(contents(target), "first\n");
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(fs::exists(dir_ / "costs.json.tmp"));

  ASSERT_TRUE(write_file_atomic(target, "second\n", data_file(target, true)));
  EXPECT_EQ(contents(target), "second\n");
  EXPECT_EQ(contents(backup), "first\n");

  ASSERT_TRUE(write_file_atomic(target, "third\n", data_file(target, true)));
  EXPECT_EQ(contents(target), "third\n");
  EXPECT_EQ(contents(backup), "second\n");
}

TEST_F(FilesTest, WithoutBackupTheBackupNameIsLeftAlone) {
  const fs::path target = dir_ / "recent.json";
  ASSERT_TRUE(write_file_atomic(dir_ / "recent.json.bak", "someone else's", data_file(dir_ / "x", false)));
  ASSERT_TRUE(write_file_atomic(target, "one", data_file(target, false)));
  ASSERT_TRUE(write_file_atomic(target, "two", data_file(target, false)));
  EXPECT_EQ(contents(target), "two");
  EXPECT_EQ(contents(dir_ / "recent.json.bak"), "someone else's");
}

TEST_F(FilesTest, LeftoverTemporaryFileIsEmptiedAndReused) {
  const fs::path target = dir_ / "stock.json";
  std::ofstream(dir_ / "stock.json.tmp") << std::string(10000, 'x');
  ASSERT_TRUE(write_file_atomic(target, "new", data_file(target, false)));
  EXPECT_EQ(contents(target), "new");
  EXPECT_FALSE(fs::exists(dir_ / "stock.json.tmp"));
}

TEST_F(FilesTest, AFolderTargetIsKeptAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "machine.json";
  fs::create_directory(target);
  std::ofstream(target / "inside") << "kept";
  auto r = write_file_atomic(target, "new text", data_file(target, true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, target);
  EXPECT_FALSE(r.error().description.empty());
  EXPECT_NE(r.error().message().find(target.string()), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "machine.json.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "machine.json.bak"));  // no backup of a folder
  EXPECT_EQ(contents(target / "inside"), "kept");
}

// Each step made to fail leaves no file behind that was not there before; a
// temporary file that was already there under the fixed name is not removed.
TEST_F(FilesTest, AFailedStepLeavesNoNewFile) {
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const fs::path target = dir_ / "stock.json";
  ASSERT_TRUE(write_file_atomic(target, "old", data_file(target, true)));

  // The backup: its name is taken by a folder.
  fs::create_directory(dir_ / "stock.json.bak");
  EXPECT_FALSE(write_file_atomic(target, "new", data_file(target, true)));
  EXPECT_EQ(names(), (std::vector<std::string>{"stock.json", "stock.json.bak"}));
  EXPECT_EQ(contents(target), "old");
  fs::remove(dir_ / "stock.json.bak");

  // The write: the file size limit stops it part way.
  {
    expected<void, FileError> r;
    {
      testing::FileSizeLimit limit(4);
      ASSERT_TRUE(limit.set());
      r = write_file_atomic(target, std::string(100, 'n'), data_file(target, false));
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, std::errc::file_too_large);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"stock.json"});
  EXPECT_EQ(contents(target), "old");

  // The rename, with a unique temporary name and with a fixed one that an
  // earlier write left: only the file this write made goes.
  const fs::path folder_target = dir_ / "a.json";
  fs::create_directory(folder_target);
  EXPECT_FALSE(write_file_atomic(folder_target, "x", AtomicWrite{"a.json.5f.tmp", false}));
  EXPECT_FALSE(fs::exists(dir_ / "a.json.5f.tmp"));
  std::ofstream(dir_ / "a.json.tmp") << "left";
  EXPECT_FALSE(write_file_atomic(folder_target, "x", data_file(folder_target, false)));
  EXPECT_TRUE(fs::exists(dir_ / "a.json.tmp"));
}

TEST_F(FilesTest, PrivateFilesAre0600AndAnExistingFileKeepsItsMode) {
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  AtomicWrite private_write = data_file(dir_ / "admin.json", true);
  private_write.private_file = true;
  ASSERT_TRUE(write_file_atomic(dir_ / "admin.json", "one", private_write));
  EXPECT_EQ(mode(dir_ / "admin.json"), 0600u);

  ASSERT_EQ(::chmod((dir_ / "admin.json").c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomic(dir_ / "admin.json", "two", private_write));
  EXPECT_EQ(mode(dir_ / "admin.json"), 0640u);
  EXPECT_EQ(mode(dir_ / "admin.json.bak"), 0640u);  // the backup takes the copied file's mode
  EXPECT_EQ(contents(dir_ / "admin.json.bak"), "one");

  // A user's file gets the umask's mode.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(write_file_atomic(dir_ / "part.nc", "G0", data_file(dir_ / "part.nc", false)));
  EXPECT_EQ(mode(dir_ / "part.nc"), 0666u & ~mask);
  // One the user made private stays so when it is replaced.
  ASSERT_EQ(::chmod((dir_ / "part.nc").c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomic(dir_ / "part.nc", "G1", data_file(dir_ / "part.nc", false)));
  EXPECT_EQ(mode(dir_ / "part.nc"), 0600u);

  ASSERT_TRUE(create_folders(dir_ / "data" / "machines", 0700));
  EXPECT_EQ(mode(dir_ / "data"), 0700u & ~mask);
  EXPECT_EQ(mode(dir_ / "data" / "machines"), 0700u & ~mask);
  ASSERT_EQ(::chmod((dir_ / "data").c_str(), 0755), 0);
  ASSERT_TRUE(create_folders(dir_ / "data" / "presets", 0700));
  EXPECT_EQ(mode(dir_ / "data"), 0755u);
}

TEST_F(FilesTest, WritingErrorsNameTheTemporaryFile) {
  const fs::path target = dir_ / "missing-folder" / "a.json";
  auto r = write_file_atomic(target, "x", data_file(target, false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, dir_ / "missing-folder" / "a.json.tmp");
  EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(r.error().description, "No such file or directory");
}

TEST_F(FilesTest, TemporaryNameMustBePlainAndNotTheTarget) {
  const fs::path target = dir_ / "a.json";
  for (const char* name : {"", "../a.json.tmp", "sub/a.tmp", "a.json"}) {
    auto r = write_file_atomic(target, "x", AtomicWrite{name, false});
    EXPECT_FALSE(r) << name;
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "a.json.tmp"));
}

TEST_F(FilesTest, UniqueTemporaryNamesDiffer) {
  auto a = unique_temp_name(dir_ / "job.nc");
  auto b = unique_temp_name(dir_ / "job.nc");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->rfind("job.nc.", 0), 0u);
  EXPECT_TRUE(is_plain_file_name(*a));
  auto long_name = unique_temp_name(dir_ / std::string(255, 'j'));
  ASSERT_TRUE(long_name);
  EXPECT_EQ(long_name->size(), 255u);
  ASSERT_TRUE(write_file_atomic(dir_ / "job.nc", "G0 X0\n", AtomicWrite{*a, false}));
  EXPECT_EQ(contents(dir_ / "job.nc"), "G0 X0\n");
}

// A child process rewrites a large file over and over and is killed at random
// moments: the target must always be one whole version, never missing or cut.
TEST_F(FilesTest, KilledWriterNeverLeavesAPartialTarget) {
  const fs::path target = dir_ / "big.json";
  constexpr std::size_t size = 2 << 20;
  std::string version(size, 'A');
  ASSERT_TRUE(write_file_atomic(target, version, data_file(target, true)));

  std::mt19937 delays(20240301);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int v = 0;; ++v) {
        std::fill(version.begin(), version.end(), static_cast<char>('B' + (round + v) % 26));
        if (!write_file_atomic(target, version, data_file(target, true))) ::_exit(2);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delays() % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed before it was killed";

    auto now = read_file(target);
    ASSERT_TRUE(now) << now.error().message();
    ASSERT_EQ(now->size(), size) << "round " << round;
    const char first = (*now)[0];
    ASSERT_EQ(now->find_first_not_of(first), std::string::npos) << "round " << round << ": mixed content";
  }
}

// Output into shared folders: what stands under the temporary name is
// someone else's and is neither followed, reused nor removed.
TEST_F(FilesTest, ExclusiveTemporaryNeverOpensWhatStandsThere) {
  const fs::path target = dir_ / "a.nc";
  const fs::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "not yours";
  fs::create_symlink(victim, dir_ / "a.nc.planted.tmp");
  std::ofstream(dir_ / "a.nc.left.tmp") << "left over";
  for (const char* name : {"a.nc.planted.tmp", "a.nc.left.tmp"}) {
    auto r = write_file_atomic(target, "G0 X0\n", AtomicWrite{name, false, true});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().path, dir_ / name);
  }
  EXPECT_EQ(contents(victim), "not yours");
  EXPECT_TRUE(fs::is_symlink(dir_ / "a.nc.planted.tmp"));
  EXPECT_EQ(contents(dir_ / "a.nc.left.tmp"), "left over");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(FilesTest, ExclusiveTemporaryIsRemovedWhenAStepFails) {
  const fs::path target = dir_ / "a.nc";
  fs::create_directory(target);
  std::ofstream(target / "inside") << "kept";
  auto r = write_file_atomic(target, "G0 X0\n", AtomicWrite{"a.nc.1.tmp", false, true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, target);
  EXPECT_FALSE(fs::exists(dir_ / "a.nc.1.tmp"));
  EXPECT_EQ(contents(target / "inside"), "kept");
  // The write stopped part way: the temporary file it made goes again.
  {
    testing::FileSizeLimit limit(4);
    ASSERT_TRUE(limit.set());
    r = write_file_atomic(dir_ / "c.nc", "G0 X0\n", AtomicWrite{"c.nc.1.tmp", false, true});
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, dir_ / "c.nc.1.tmp");
  EXPECT_FALSE(fs::exists(dir_ / "c.nc.1.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "c.nc"));

  ASSERT_TRUE(write_file_atomic(dir_ / "b.nc", "G0 X1\n", AtomicWrite{"b.nc.1.tmp", false, true}));
  EXPECT_EQ(contents(dir_ / "b.nc"), "G0 X1\n");
  EXPECT_FALSE(fs::exists(dir_ / "b.nc.1.tmp"));
}

// The one judge of what a write may replace, over each thing a name can
// stand for, for the data files (links replaced) and the user's documents
// (links written through).
TEST_F(FilesTest, WriteTargetJudgesWhatAWriteMayReplace) {
  using testing::OddTarget;
  const fs::path target = dir_ / "t";
  const fs::path file = dir_ / "real.nc";
  struct Case {
    OddTarget kind;
    FileRefusal data;      // the refusal under LinkRule::replace
    FileRefusal document;  // under LinkRule::write_through
  } cases[] = {
      {OddTarget::fifo, FileRefusal::NotAFile, FileRefusal::NotAFile},
      {OddTarget::device, FileRefusal::NotAFile, FileRefusal::NotAFile},
      {OddTarget::socket, FileRefusal::NotAFile, FileRefusal::NotAFile},
      {OddTarget::folder, FileRefusal::NotAFile, FileRefusal::NotAFile},
      {OddTarget::read_only, FileRefusal::ReadOnly, FileRefusal::ReadOnly},
      {OddTarget::link_to_file, FileRefusal::None, FileRefusal::None},
      {OddTarget::dangling_link, FileRefusal::None, FileRefusal::DanglingLink},
      {OddTarget::link_loop, FileRefusal::None, FileRefusal::LinkLoop},
  };
  for (const Case& c : cases) {
    const auto what = testing::odd_target_name(c.kind);
    if (!testing::make_odd_target(c.kind, target, file)) {
      ASSERT_EQ(c.kind, OddTarget::device) << what;
      std::cout << "[ SKIPPED  ] " << what << ": this process may not make one\n";
      continue;
    }
    for (const auto [links, refusal] : {std::pair{LinkRule::replace, c.data}, std::pair{LinkRule::write_through, c.document}}) {
      auto judged = write_target(target, links);
      if (refusal != FileRefusal::None) {
        ASSERT_FALSE(judged) << what;
        EXPECT_EQ(judged.error().refusal, refusal) << what;
        EXPECT_EQ(judged.error().path, target) << what;
        continue;
      }
      ASSERT_TRUE(judged) << what << ": " << judged.error().message();
      const bool through = links == LinkRule::write_through && c.kind == OddTarget::link_to_file;
      EXPECT_EQ(judged->file, through ? fs::canonical(file) : target) << what;
      // A followed link's file lends its mode; a replaced link lends none,
      // so a data file never takes the mode of what its link led to.
      EXPECT_EQ(judged->mode, through ? std::optional<unsigned>(0666u & ~current_umask()) : std::nullopt) << what;
    }
  }
  // Nothing there yet, and a file its owner may write.
  fs::remove_all(target);
  EXPECT_EQ(write_target(target, LinkRule::write_through)->mode, std::nullopt);
  std::ofstream(target) << "x";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  EXPECT_EQ(write_target(target, LinkRule::write_through)->mode, 0640u);
  // A link to a link to a read-only file or to a folder is judged by where it ends.
  fs::create_symlink(target, dir_ / "l1");
  fs::create_symlink(dir_ / "l1", dir_ / "l2");
  ASSERT_EQ(::chmod(target.c_str(), 0440), 0);
  EXPECT_EQ(write_target(dir_ / "l2", LinkRule::write_through).error().refusal, FileRefusal::ReadOnly);
  EXPECT_TRUE(write_target(dir_ / "l2", LinkRule::replace));
  fs::create_directory(dir_ / "d");
  fs::create_symlink(dir_ / "d", dir_ / "l3");
  EXPECT_EQ(write_target(dir_ / "l3", LinkRule::write_through).error().refusal, FileRefusal::NotAFile);
  // Links whose size the file system gives as 0 (/proc/self) are read whole.
  auto proc_link = write_target("/proc/self/cwd", LinkRule::write_through);
  ASSERT_FALSE(proc_link);
  EXPECT_EQ(proc_link.error().refusal, FileRefusal::NotAFile) << proc_link.error().message();
  // The system's own refusal: a path through a file.
  auto through_file = write_target(target / "x", LinkRule::write_through);
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().refusal, FileRefusal::None);
  EXPECT_EQ(through_file.error().code, std::errc::not_a_directory);

  FileError error;
  error.refusal = FileRefusal::ReadOnly;
  EXPECT_EQ(error.refusal_sentence("plate.nc"),
            "plate.nc is read-only. Save it under another name, or make it writable first.");
}

// The atomic writer over the same targets: a refused target and its folder
// are left as they were, with no temporary file; a document's link stays a
// link and its file gets the new content; a data file's link is replaced.
TEST_F(FilesTest, WritesRefuseWhatIsNoFileAndWriteThroughADocumentsLink) {
  using testing::OddTarget;
  fs::create_directory(dir_ / "w");
  fs::create_directory(dir_ / "r");
  const fs::path target = dir_ / "w" / "plate.nc";
  const fs::path file = dir_ / "r" / "real.nc";
  for (const bool document : {false, true}) {
    for (const OddTarget kind : testing::odd_targets) {
      const auto what = std::string(testing::odd_target_name(kind)) + (document ? " (document)" : " (data)");
      if (!testing::make_odd_target(kind, target, file)) continue;
      const auto before = testing::folder_state(dir_ / "w");
      const auto real_before = testing::folder_state(dir_ / "r");
      AtomicWrite how = data_file(target, false);
      if (document) how = *user_document_write(target);
      auto written = write_file_atomic(target, "new\n", how);
      const bool writes = kind == OddTarget::link_to_file ||
                          (!document && (kind == OddTarget::dangling_link || kind == OddTarget::link_loop));
      if (!writes) {
        ASSERT_FALSE(written) << what;
        EXPECT_NE(written.error().refusal, FileRefusal::None) << what;
        EXPECT_EQ(testing::folder_state(dir_ / "w"), before) << what;
        EXPECT_EQ(testing::folder_state(dir_ / "r"), real_before) << what;
        continue;
      }
      ASSERT_TRUE(written) << what << ": " << written.error().message();
      EXPECT_EQ(testing::folder_state(dir_ / "w").size(), 1u) << what << ": a temporary file was left";
      EXPECT_EQ(testing::folder_state(dir_ / "r").size(), real_before.size()) << what;
      if (document) {
        EXPECT_TRUE(fs::is_symlink(target)) << what;
        EXPECT_EQ(contents(file), "new\n") << what;
      } else {
        EXPECT_FALSE(fs::is_symlink(target)) << what;
        EXPECT_EQ(contents(target), "new\n") << what;
        if (kind == OddTarget::link_to_file) EXPECT_EQ(contents(file), testing::odd_old_content) << what;
      }
    }
  }
}

// Who made a link decides whether a write follows it: the program's user's
// and root's are followed; another user's is refused before anything is
// written when it stands under the target's name or its links lead to it,
// and on the way to the target's folder when it stands in a folder others
// may write, sticky or not.
TEST_F(FilesTest, AWriteFollowsOnlyLinksOfItsUserOrRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can be made only with root's rights";
  constexpr uid_t other = 65534;
  const fs::path shared = dir_ / "shared", real = dir_ / "real", own = dir_ / "own";
  for (const fs::path& f : {shared, real, own}) fs::create_directory(f);
  const fs::path file = real / "plate.nc";
  enum class Where { at_the_name, on_the_way, further_on };
  struct Case {
    mode_t shared_mode;
    Where where;
    bool others;  // the link is another user's
    LinkRule links;
    bool refused;
  } cases[] = {
      {0777, Where::at_the_name, true, LinkRule::write_through, true},
      {01777, Where::at_the_name, true, LinkRule::write_through, true},
      {0775, Where::at_the_name, true, LinkRule::write_through, true},
      {0755, Where::at_the_name, true, LinkRule::write_through, true},
      {0777, Where::at_the_name, false, LinkRule::write_through, false},
      {01777, Where::at_the_name, false, LinkRule::write_through, false},
      {0777, Where::further_on, true, LinkRule::write_through, true},
      {0755, Where::further_on, true, LinkRule::write_through, true},
      {0777, Where::further_on, false, LinkRule::write_through, false},
      {0777, Where::on_the_way, true, LinkRule::write_through, true},
      {01777, Where::on_the_way, true, LinkRule::write_through, true},
      {0775, Where::on_the_way, true, LinkRule::write_through, true},
      {0777, Where::on_the_way, true, LinkRule::replace, true},
      {0777, Where::on_the_way, false, LinkRule::write_through, false},
      // In a folder no one else may write, only its owner could have put it.
      {0755, Where::on_the_way, true, LinkRule::write_through, false},
      // A data file's own link is replaced, never followed: nothing to refuse.
      {0777, Where::at_the_name, true, LinkRule::replace, false},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("{:o} {} {} {}", c.shared_mode, static_cast<int>(c.where),
                                         c.others ? "another's" : "own", c.links == LinkRule::replace ? "data" : "doc");
    for (const fs::path& f : {shared, real, own}) {
      fs::remove_all(f);
      fs::create_directory(f);
    }
    ASSERT_EQ(::chmod(shared.c_str(), c.shared_mode), 0);
    std::ofstream(file) << "old\n";
    fs::path target, link;
    switch (c.where) {
      case Where::at_the_name:
        target = link = shared / "plate.nc";
        fs::create_symlink(file, link);
        break;
      case Where::on_the_way:
        link = shared / "via";
        fs::create_symlink(real, link);
        target = link / "plate.nc";
        break;
      case Where::further_on:
        link = shared / "hop";
        fs::create_symlink(file, link);
        target = own / "plate.nc";
        fs::create_symlink(link, target);
        break;
    }
    if (c.others) ASSERT_EQ(::lchown(link.c_str(), other, other), 0) << what;
    const auto shared_before = testing::folder_state(shared);
    const auto real_before = testing::folder_state(real);
    AtomicWrite how = c.links == LinkRule::replace ? data_file(target, false) : *user_document_write(target);
    auto written = write_file_atomic(target, "new\n", how);
    if (c.refused) {
      ASSERT_FALSE(written) << what;
      EXPECT_EQ(written.error().refusal, FileRefusal::ForeignLink) << what;
      EXPECT_EQ(written.error().path, target) << what;
      EXPECT_EQ(testing::folder_state(shared), shared_before) << what;
      EXPECT_EQ(testing::folder_state(real), real_before) << what;
      continue;
    }
    ASSERT_TRUE(written) << what << ": " << written.error().message();
    const bool replaced = c.links == LinkRule::replace && c.where == Where::at_the_name;
    EXPECT_EQ(contents(file), replaced ? "old\n" : "new\n") << what;
    if (replaced) EXPECT_EQ(contents(target), "new\n") << what;
  }
  FileError error;
  error.refusal = FileRefusal::ForeignLink;
  EXPECT_EQ(error.refusal_sentence("a__b.nc"),
            "a__b.nc is a link another user made. Save it under another name, or remove the link.");
}

// A save that was killed leaves its uniquely named temporary file; the next
// save of that target removes it, and only what is surely such a leftover:
// the user's own regular file of the same pattern that no writer holds.
TEST_F(FilesTest, TheNextSaveRemovesTemporaryFilesAKilledSaveLeft) {
  const fs::path target = dir_ / "job.torvane";
  std::ofstream(target) << "old";
  const auto temp_like = [&](char digit) { return dir_ / ("job.torvane." + std::string(16, digit) + ".tmp"); };
  const fs::path stray = temp_like('1'), held = temp_like('2'), link = temp_like('3'), others = temp_like('4');
  const fs::path unlike = dir_ / "job.torvane.1234.tmp", other_job = dir_ / ("other.torvane." + std::string(16, '5') + ".tmp");
  for (const fs::path& p : {stray, held, unlike, other_job, others}) {
    std::ofstream(p) << "part";
    // Killed a while ago.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  // Made a moment ago by a writer that has not taken its lock yet.
  const fs::path fresh = temp_like('6');
  std::ofstream(fresh) << "part";
  fs::create_symlink(target, link);
  const bool as_root = ::geteuid() == 0;
  if (as_root) ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  // A writer still at work holds its temporary file's lock.
  const int writer = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  ASSERT_TRUE(write_file_atomic(target, "new", *user_document_write(target)));
  ::close(writer);
  EXPECT_EQ(contents(target), "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(stray)));
  for (const fs::path& kept : {held, link, unlike, other_job, fresh}) EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  EXPECT_EQ(fs::exists(others), as_root) << "another user's file is left";
  // A data file's write, with its fixed temporary name, removes nothing.
  std::ofstream(stray) << "part";
  fs::last_write_time(stray, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  ASSERT_TRUE(write_file_atomic(target, "data", data_file(target, false)));
  EXPECT_TRUE(fs::exists(stray));
}

TEST_F(FilesTest, PlainWriteAndRemove) {
  const fs::path file = dir_ / "note.txt";
  std::ofstream(file) << std::string(100, 'x');
  ASSERT_TRUE(write_file(file, "short\r\n"));
  EXPECT_EQ(contents(file), "short\r\n");
  ASSERT_TRUE(remove_file(file));
  EXPECT_FALSE(fs::exists(file));
  auto again = remove_file(file);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().path, file);
  EXPECT_EQ(again.error().description, "No such file or directory");
  auto nowhere = write_file(dir_ / "none" / "x", "x");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().path, dir_ / "none" / "x");
}

TEST_F(FilesTest, ReadFileErrorsCarryPathAndDescription) {
  auto r = read_file(dir_ / "nothing.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, dir_ / "nothing.json");
  EXPECT_EQ(r.error().message(), (dir_ / "nothing.json").string() + ": No such file or directory");
  auto d = read_file(dir_);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code, std::errc::is_a_directory);

  std::ofstream(dir_ / "empty");
  auto e = read_file(dir_ / "empty");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "");
}

// Whatever a path names, the reader answers at once: a pipe without a
// writer, a device without an end and a sparse file larger than the limit
// are refused before a byte is read; a file of exactly the limit is read.
TEST_F(FilesTest, ReadFileTakesRegularFilesWithinTheLimitOnly) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  {
    std::ofstream(dir_ / "sparse");
    fs::resize_file(dir_ / "sparse", std::uintmax_t{3} << 30);
    std::ofstream(dir_ / "ten") << "0123456789";
  }
  struct Case {
    fs::path path;
    std::uint64_t limit;
    FileRefusal refusal;
    std::string sentence;
  } cases[] = {
      {dir_ / "pipe", any_size, FileRefusal::NotAFile, "pipe isn't a file."},
      {"/dev/zero", any_size, FileRefusal::NotAFile, "pipe isn't a file."},
      {dir_, any_size, FileRefusal::NotAFile, "pipe isn't a file."},
      {dir_ / "sparse", std::uint64_t{512} << 20, FileRefusal::TooLarge, "pipe is too large to open (3.2 GB)."},
      {dir_ / "ten", 9, FileRefusal::TooLarge, "pipe is too large to open (10 bytes)."},
      {dir_ / "ten", 10, FileRefusal::None, ""},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto r = read_file(c.path, c.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
    if (c.refusal == FileRefusal::None) {
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(*r, "0123456789");
      continue;
    }
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().refusal, c.refusal) << c.path;
    EXPECT_EQ(r.error().path, c.path);
    EXPECT_EQ(r.error().refusal_sentence("pipe"), c.sentence) << c.path;
  }
}

TEST(EchoText, ShortTextsStayWholeLongOnesAreCutBetweenCharacters) {
  EXPECT_EQ(echo_text("plate.dxf"), "plate.dxf");
  EXPECT_EQ(echo_text(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(echo_text(std::string(10u << 20, 'a')), std::string(200, 'a') + "…");
  EXPECT_EQ(echo_text("äöüß", 2), "äö…");
  EXPECT_EQ(echo_text("", 0), "");
}

TEST(SizeText, PeopleReadTheSize) {
  EXPECT_EQ(size_text(1), "1 byte");
  EXPECT_EQ(size_text(999), "999 bytes");
  EXPECT_EQ(size_text(1500), "1.5 KB");
  EXPECT_EQ(size_text(999'999), "1.0 MB");
  EXPECT_EQ(size_text(std::uint64_t{600} << 20), "629.1 MB");
}

TEST_F(FilesTest, CreateFoldersMakesTheWholeChain) {
  const fs::path deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(create_folders(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(create_folders(deep));  // existing: no error

  std::ofstream(dir_ / "file");
  auto r = create_folders(dir_ / "file");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, dir_ / "file");
  auto below = create_folders(dir_ / "file" / "sub");
  EXPECT_FALSE(below);
}

TEST_F(FilesTest, ListingSkipsUnreadableEntriesAndSortsByName) {
  std::ofstream(dir_ / "b.json") << "x";
  std::ofstream(dir_ / "a.json") << "x";
  fs::create_directory(dir_ / "presets");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  fs::create_symlink(dir_ / "a.json", dir_ / "link.json");
  auto r = list_folder(dir_);
  ASSERT_TRUE(r) << r.error().message();
  const std::vector<FolderEntry> expected_entries = {
      {"a.json", EntryKind::File}, {"b.json", EntryKind::File}, {"link.json", EntryKind::File},
      {"presets", EntryKind::Folder}};
  EXPECT_EQ(*r, expected_entries);

  auto missing = list_folder(dir_ / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().path, dir_ / "none");
  EXPECT_FALSE(list_folder(dir_ / "a.json"));
}

TEST(PlainFileName, OnlyOneNameWithoutFolderParts) {
  for (const char* ok : {"machine.json", "a", "...", ".hidden", "mild steel 6mm.json", "x..y"}) {
    EXPECT_TRUE(is_plain_file_name(ok)) << ok;
  }
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("/etc"), std::string_view("..\\x"),
                               std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  }
  EXPECT_TRUE(is_plain_file_name(std::string(255, 'n')));
  EXPECT_FALSE(is_plain_file_name(std::string(256, 'n')));
}

}  // namespace
}  // namespace torvane::base
