/*
 * Follows a G-code program from the safety check to a file on disk and pins down what is left
 * behind when a step refuses. Saving and sending run the check before they touch the target; the
 * atomic write does no check of its own, so tests of pure file handling call it directly with any
 * text. Failures come back as TableFolderError values, and the tests compare both the alternative
 * held and the sentence shown to the user. Tests that write use their own temporary folder, and
 * many list it afterwards, because a stray temporary file is a failure even when the program
 * itself is right.
 */
#include "post/table_folder.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/file_size_limit.hpp"
#include "base/tests/temp_folder.hpp"
#include "post/tests/refusing_folder.hpp"
#include "post/tests/test_posts.hpp"

namespace torvane::post {
namespace {

namespace fs = std::filesystem;

// Large enough for the moves of the good program, which stay between 10 and 20 in X, so the bed
// gives no finding there.
const kernel::Rect folder_bed{{0.0, 0.0}, {1000.0, 500.0}};

// Passes the check; CRLF endings, as a post may choose.
const std::string good_program =
    "G21\r\nG90\r\nG00 X10.0 Y10.0\r\nM03\r\nG01 X20.0 Y10.0 F1000.0\r\nM05\r\n";

// `n` lines that each give one finding: "Line {i}: Q words aren't expected here."
std::string failing_program(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "Q1\n";
  return out;
}

// Lines count from 1. The wording has to equal the checker's exactly, since the summary tests
// compare whole sentences.
std::string finding(int line) { return "Line " + std::to_string(line) + ": Q words aren't expected here."; }

// Binary mode keeps the CR and LF bytes as stored. A file that can't be opened gives an empty
// string rather than an error, which the concurrent test relies on before the first write lands.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists files and folders directly inside, without going deeper. The set makes the comparison
// independent of the order in which the system returns entries.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

std::string text(const TableFolderError& e) { return fmt_table_folder_error(e); }

TEST(TableFolder, SafetyCheckSummary) {
  const std::string lead = "The G-code didn't pass the safety check, so it wasn't written. ";
  const std::string three = finding(1) + " " + finding(2) + " " + finding(3);
  struct Case {
    int findings;
    std::string expected;
  };
  // The summary spells out three findings and counts the others, so 4 findings end in "(1 more)"
  // and 3 have no suffix. For 60 the suffix must add the kept findings not shown and those merely
  // counted: 47 + 10 = 57.
  const Case cases[] = {
      {1, lead + finding(1)},
      {3, lead + three},
      {4, lead + three + " (1 more)"},
      {5, lead + three + " (2 more)"},
      {50, lead + three + " (47 more)"},
      // 50 kept, 10 only counted by the checker.
      {60, lead + three + " (57 more)"},
  };
  const core::PostConfig post = testing::mm_torch_post();
  for (const Case& c : cases) {
    auto r = safety_check_gcode(failing_program(c.findings), folder_bed, post, std::nullopt);
    ASSERT_FALSE(r) << c.findings;
    ASSERT_TRUE(r.error().is<TableFolderError::CheckFailed>());
    EXPECT_EQ(text(r.error()), c.expected) << c.findings;
  }
  EXPECT_TRUE(safety_check_gcode(good_program, folder_bed, post, std::nullopt));
}

TEST(TableFolder, MillLimitsReachTheChecker) {
  const core::PostConfig post = testing::mm_torch_post();
  const std::string program = "G21\nG90\nG00 Z5.0\nG00 X10.0 Y10.0\nM03\nG01 Z-30.0 F300.0\nG00 Z5.0\nM05\n";
  EXPECT_TRUE(safety_check_gcode(program, folder_bed, post, std::nullopt).error().is<TableFolderError::CheckFailed>());
  // The same program fails with and without limits, so the refusal alone says little here; the
  // next check looks for the line that is named.
  auto milled = safety_check_gcode(program, folder_bed, post, MillLimits{6.0, 0.3, 5.0});
  ASSERT_FALSE(milled);
  EXPECT_NE(text(milled.error()).find("Line 6"), std::string::npos) << text(milled.error());
}

TEST(TableFolder, SaveWritesTheProgramByteForByteAndLeavesNothingElse) {
  base::testing::TempFolder dir;
  const fs::path target = dir.path() / "plate.nc";
  const core::PostConfig post = testing::mm_torch_post();
  ASSERT_TRUE(save_gcode_file(target, good_program, folder_bed, post, std::nullopt));
  EXPECT_EQ(file_text(target), good_program);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"plate.nc"});

  // Shorter than the first program, so any bytes left over from it would show in the comparison.
  const std::string second = "G21\r\nG90\r\n";
  ASSERT_TRUE(save_gcode_file(target, second, folder_bed, post, std::nullopt));
  EXPECT_EQ(file_text(target), second);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"plate.nc"});

  // The check refuses before the write starts, so the target still holds the second program.
  auto refused = save_gcode_file(target, failing_program(1), folder_bed, post, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<TableFolderError::CheckFailed>());
  EXPECT_EQ(file_text(target), second);
}

// A crash of an older writer left "<name>.tmp": it is someone else's file now.
TEST(TableFolder, LeftoverTemporaryOfTheFixedNameIsLeftAlone) {
  base::testing::TempFolder dir;
  // The temporary file must get some other name than this one, or the write would overwrite the
  // leftover or remove it.
  std::ofstream(dir.path() / "plate.nc.tmp") << "half a program";
  ASSERT_TRUE(write_gcode_file_atomic(dir.path() / "plate.nc", good_program));
  EXPECT_EQ(file_text(dir.path() / "plate.nc"), good_program);
  EXPECT_EQ(file_text(dir.path() / "plate.nc.tmp"), "half a program");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"plate.nc", "plate.nc.tmp"}));
}

TEST(TableFolder, AFolderUnderTheNameIsRefusedAndKeptWithNoTemporary) {
  base::testing::TempFolder dir;
  const fs::path target = dir.path() / "plate.nc";
  fs::create_directory(target);
  // The file inside makes the folder non-empty, and its text shows afterwards that the folder was
  // neither replaced nor emptied.
  std::ofstream(target / "inside") << "old";
  auto r = write_gcode_file_atomic(target, good_program);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<TableFolderError::Refused>());
  EXPECT_EQ(text(r.error()), "plate.nc isn't a file.");
  EXPECT_EQ(file_text(target / "inside"), "old");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"plate.nc"});
}

// A write the system stops part way names the program's own file, never the
// temporary one, and leaves the old program and no temporary file.
TEST(TableFolder, AFailedWriteNamesTheTargetAndKeepsTheOldProgram) {
  base::testing::TempFolder dir;
  const fs::path target = dir.path() / "plate.nc";
  std::ofstream(target) << "old";
  expected<void, TableFolderError> r;
  {
    // The limit lasts for the inner scope only, so it is lifted before the checks below run. The
    // result is declared outside to survive that scope.
    base::testing::FileSizeLimit limit(4);
    ASSERT_TRUE(limit.set());
    r = write_gcode_file_atomic(target, good_program);
  }
  ASSERT_FALSE(r);
  const auto* failed = r.error().get<TableFolderError::WriteFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->path, target);
  // "File too large" is the system's own text for a write beyond the size limit, passed on inside
  // the message.
  EXPECT_EQ(text(r.error()), "Torvane couldn't write " + target.string() +
                                 ": File too large. Check that the folder exists and you can write to it.");
  EXPECT_EQ(file_text(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"plate.nc"});
}

// Two computers sending one file name into one shared folder: each write has
// its own temporary file, so the target is always one whole program.
TEST(TableFolder, ConcurrentWritersNeverMixTheirPrograms) {
  base::testing::TempFolder dir;
  const fs::path target = dir.path() / "plate.nc";
  // The programs differ in letter and in length, 1,048,576 bytes against 524,288. A short one
  // written over a long one in place would leave a tail of A, and a partial write would have
  // neither length.
  const std::string a(1 << 20, 'A');
  const std::string b(1 << 19, 'B');
  // Both writers add to this, so it is atomic. Its final value is read after the joins, when no
  // writer can change it.
  std::atomic<int> failures = 0;
  auto writer = [&](const std::string& program) {
    for (int i = 0; i < 40; ++i) {
      if (!write_gcode_file_atomic(target, program)) ++failures;
    }
  };
  // A thread copies its arguments unless they are wrapped in a reference. The strings outlive both
  // threads because of the joins below.
  std::thread ta(writer, std::cref(a));
  std::thread tb(writer, std::cref(b));
  // Reads while both write: never a partial or mixed file.
  for (int i = 0; i < 200; ++i) {
    std::string now = file_text(target);
    if (now.empty()) continue;  // not written yet
    ASSERT_TRUE(now == a || now == b) << "size " << now.size();
  }
  ta.join();
  tb.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string last = file_text(target);
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"plate.nc"});
}

TEST(TableFolder, SendOrderOfRefusals) {
  base::testing::TempFolder dir;
  const core::PostConfig post = testing::mm_torch_post();
  std::ofstream(dir.path() / "a-file") << "x";
  const fs::path missing = dir.path() / "gone";
  const fs::path a_file = dir.path() / "a-file";
  struct Case {
    const char* name;
    std::optional<fs::path> folder;
    std::string program;
    std::string expected;
  };
  // The rows fix the order of the refusals: a folder that isn't set comes before a failing check,
  // and a failing check comes before a folder that can't be reached. Pairs that differ only in the
  // program show which of two faults is reported. A regular file given as the folder counts as
  // unreachable.
  const Case cases[] = {
      {"no folder, failing program", std::nullopt, failing_program(1),
       "No table folder is set. An admin can set it in Settings > Machine."},
      {"no folder", std::nullopt, good_program, "No table folder is set. An admin can set it in Settings > Machine."},
      {"missing folder, failing program", missing, failing_program(1),
       "The G-code didn't pass the safety check, so it wasn't written. " + finding(1)},
      {"missing folder", missing, good_program,
       "Can't reach the table folder at " + missing.string() +
           ". Check the network share or change it in Settings."},
      {"a file, not a folder", a_file, good_program,
       "Can't reach the table folder at " + a_file.string() +
           ". Check the network share or change it in Settings."},
  };
  for (const Case& c : cases) {
    auto r = send_gcode_to_table(c.folder, "plate.nc", c.program, folder_bed, post, std::nullopt);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(text(r.error()), c.expected) << c.name;
  }
  auto unreachable = send_gcode_to_table(missing, "plate.nc", good_program, folder_bed, post, std::nullopt);
  ASSERT_TRUE(unreachable.error().is<TableFolderError::FolderUnreachable>());
  EXPECT_EQ(unreachable.error().get<TableFolderError::FolderUnreachable>()->folder, missing);
  // Sending to a missing folder must not create it, and the refused sends leave no temporary file.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a-file"});
}

TEST(TableFolder, SendWritesIntoTheFolderThroughALink) {
  base::testing::TempFolder dir;
  fs::create_directory(dir.path() / "jobs");
  fs::create_directory_symlink(dir.path() / "jobs", dir.path() / "link");
  auto r = send_gcode_to_table(dir.path() / "link", "plate.nc", good_program, folder_bed, testing::mm_torch_post(), std::nullopt);
  ASSERT_TRUE(r) << text(r.error());
  // The returned path keeps the link as it was given instead of resolving it to the real folder.
  EXPECT_EQ(*r, dir.path() / "link" / "plate.nc");
  EXPECT_EQ(file_text(dir.path() / "jobs" / "plate.nc"), good_program);
  EXPECT_EQ(names_in(dir.path() / "jobs"), std::set<std::string>{"plate.nc"});
}

TEST(TableFolder, SendFailureNamesTheTargetFile) {
  base::testing::TempFolder dir;
  // The folder can be reached and the program passes the check, so the refusal comes from the
  // write step, and sending hands it on unchanged.
  fs::create_directory(dir.path() / "plate.nc");
  std::ofstream(dir.path() / "plate.nc" / "x") << "x";
  auto r = send_gcode_to_table(dir.path(), "plate.nc", good_program, folder_bed, testing::mm_torch_post(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(text(r.error()), "plate.nc isn't a file.");
}

TEST(TableFolder, FolderTestLeavesAWritableFolderAsItWas) {
  base::testing::TempFolder dir;
  std::ofstream(dir.path() / "job.nc") << "kept";
  ASSERT_TRUE(test_table_folder(dir.path()));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"job.nc"});
  EXPECT_EQ(file_text(dir.path() / "job.nc"), "kept");

  // A missing folder and a regular file get the same error, which carries the path as the caller
  // gave it.
  for (const fs::path& bad : {dir.path() / "gone", dir.path() / "job.nc"}) {
    auto r = test_table_folder(bad);
    ASSERT_FALSE(r) << bad;
    ASSERT_TRUE(r.error().is<TableFolderError::FolderUnreachable>());
    EXPECT_EQ(r.error().get<TableFolderError::FolderUnreachable>()->folder, bad);
  }
}

TEST(TableFolder, FolderTestInAFolderThatRefusesNewFiles) {
  base::testing::TempFolder dir;
  const fs::path folder = dir.path() / "locked";
  fs::create_directory(folder);
  // Declared after the temporary folder, so it is destroyed first and gives the rights back before
  // that folder goes.
  const testing::RefusingFolder locked(folder);
  if (!locked.refuses()) GTEST_SKIP() << "running as root where the folder cannot be made immutable";
  auto r = test_table_folder(folder);
  ASSERT_FALSE(r);
  const auto* failed = r.error().get<TableFolderError::WriteFailed>();
  ASSERT_NE(failed, nullptr);
  // The error names the folder the user chose, not the test file that couldn't be created in it.
  EXPECT_EQ(failed->path, folder);
  // The system's words are taken from the error itself, because they depend on how the folder
  // refuses: missing write permission and the immutable flag give different errors.
  EXPECT_EQ(text(r.error()), "Torvane couldn't write " + folder.string() + ": " + failed->system_error +
                                 ". Check that the folder exists and you can write to it.");
}

// The name the folder test gives its file, seen through the folder's events.
TEST(TableFolder, FolderTestFileName) {
  base::testing::TempFolder dir;
  // Without the non-blocking flag, the read below would wait forever if the folder test made no
  // file.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_DELETE), 0);
  // Two runs are needed to show that each one picks a new name.
  ASSERT_TRUE(test_table_folder(dir.path()));
  ASSERT_TRUE(test_table_folder(dir.path()));
  // The kernel fills the buffer with records back to back, and the cast below needs the alignment
  // of the record type. Four short records, one creation and one deletion per run, fit easily.
  alignas(inotify_event) char buffer[4096];
  const ssize_t n = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  ASSERT_GT(n, 0);
  std::vector<std::string> created, deleted;
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
    (e->mask & IN_CREATE ? created : deleted).push_back(e->name);
    // Each record is a fixed part followed by a name field of `len` bytes, padding included, so
    // the step varies from record to record.
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  ASSERT_EQ(created.size(), 2u);
  // The same names in the same order mean that each run removed the file it had made.
  EXPECT_EQ(deleted, created);
  // The middle of the name is a version 4 UUID in lower case: the third group starts with 4 and
  // the fourth with 8, 9, a or b.
  const std::regex name("torvane-test-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.tmp");
  for (const std::string& c : created) EXPECT_TRUE(std::regex_match(c, name)) << c;
  EXPECT_NE(created[0], created[1]);
}

// Paths that are not valid UTF-8 are shown with replacement characters.
TEST(TableFolder, PathsAreShownAsLossyUtf8) {
  // The byte 0xFF can't occur in valid UTF-8, so it must turn into U+FFFD, which is EF BF BD. The
  // literal is split because a hex escape would otherwise swallow the "ab" of "able" as further
  // digits.
  const TableFolderError e{TableFolderError::FolderUnreachable{fs::path("/mnt/t\xff" "able")}};
  EXPECT_EQ(text(e), "Can't reach the table folder at /mnt/t\xEF\xBF\xBD" "able. Check the network share or "
                     "change it in Settings.");
}

}  // namespace
}  // namespace torvane::post
