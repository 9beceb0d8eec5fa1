/*
 * Checks which file names count as logs, how the newest lines are gathered from those files, and
 * how the diagnostics text is put together. The log tests write small files into a fresh folder
 * and compare read_recent_log_lines with the exact text expected: oldest line first, joined by LF,
 * with none after the last. When there is no line to show, a fixed sentence stands in for them,
 * and the last test places that sentence in the full text.
 */
#include "app/services/diagnostics.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/tests/log_fixture.hpp"

namespace torvane::app {
namespace {

using namespace testing;

// Binary mode keeps CRLF and odd bytes as given. The stream is a temporary, so the file is closed
// before the caller goes on to read it.
void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// "<prefix> 1\n" ... "<prefix> n\n"
std::string numbered_lines(const std::string& prefix, int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("{} {}\n", prefix, i);
  return out;
}

TEST(LogFileName, TorvaneDotAnythingDotLogIsALogFile) {
  const std::filesystem::path dir = "/logs";
  struct Case {
    const char* name;
    bool accepted;
  };
  // Prefix and suffix may share their dot, as in torvane.log. Case counts, and nothing may stand
  // before the prefix or after the suffix.
  const Case cases[] = {
      {"torvane.2025-03-14.log", true}, {"torvane.log", true},       {"torvane.old.log", true},
      {"notes.log", false},             {"torvane.2025-03-14.txt", false}, {"xtorvane.log", false},
      {"Torvane.log", false},           {"torvane.log.1", false},
  };
  for (const Case& c : cases) {
    const auto got = is_log_file_name(dir, base::FolderEntry{c.name, base::EntryKind::File});
    EXPECT_EQ(got.has_value(), c.accepted) << c.name;
    if (got) {
      // An accepted name comes back as the full path in the folder.
      EXPECT_EQ(*got, dir / c.name);
    }
  }
}

TEST(RecentLogLines, TheNewestLinesAcrossDaysOldestFirst) {
  const auto dir = fresh_folder();
  write(dir / "torvane.2025-03-13.log", numbered_lines("yesterday", 300));
  write(dir / "torvane.2025-03-14.log", numbered_lines("today", 50));
  write(dir / "notes.log", "not a log line\n");

  // Today's 50 lines leave 150 of the 200 for yesterday, whose first line shown is therefore 300 -
  // 150 + 1 = 151. A limit of 2 is met by the newer file alone.
  std::string expected;
  for (int i = 151; i <= 300; ++i) expected += fmt::format("yesterday {}\n", i);
  for (int i = 1; i <= 50; ++i) expected += fmt::format("today {}{}", i, i < 50 ? "\n" : "");
  EXPECT_EQ(read_recent_log_lines(dir, 200), expected);
  EXPECT_EQ(read_recent_log_lines(dir, 2), "today 49\ntoday 50");
}

// A clock once a year ahead left a file named in the future; the lines
// written since, under the right clock, are still the recent ones.
TEST(RecentLogLines, AFileNamedInTheFutureDoesNotHideTheLinesWrittenSince) {
  const auto dir = fresh_folder();
  write(dir / "torvane.2027-03-14.log", numbered_lines("ahead", 3));
  write(dir / "torvane.2026-03-14.log", numbered_lines("today", 3));
  const auto now = std::filesystem::file_time_type::clock::now();
  // Both files were written just now, so their times are set by hand to contradict the names: 2027
  // is later by name, 2026 by last write.
  std::filesystem::last_write_time(dir / "torvane.2027-03-14.log", now - std::chrono::hours(1));
  std::filesystem::last_write_time(dir / "torvane.2026-03-14.log", now);
  EXPECT_EQ(read_recent_log_lines(dir, 2), "today 2\ntoday 3");
}

TEST(RecentLogLines, NoLinesGiveTheNoLinesText) {
  const auto dir = fresh_folder();
  EXPECT_EQ(read_recent_log_lines(dir, 200), "(no log lines yet)");
  EXPECT_EQ(read_recent_log_lines(dir / "missing", 200), "(no log lines yet)");
  write(dir / "notes.log", "a\n");
  // An empty log file and a file with another name add no lines, so the result is the same as for
  // an empty or missing folder.
  write(dir / "torvane.2025-03-14.log", "");
  EXPECT_EQ(read_recent_log_lines(dir, 200), "(no log lines yet)");
}

TEST(RecentLogLines, FilesNotValidUtf8AreSkipped) {
  const auto dir = fresh_folder();
  write(dir / "torvane.2025-03-13.log", "good 1\ngood 2\n");
  // The byte ff cannot occur in UTF-8. The whole file drops out, not just the line, and the older
  // file is still read. A folder named like a log file is passed over too.
  write(dir / "torvane.2025-03-14.log", "bad \xff line\n");
  std::filesystem::create_directory(dir / "torvane.2025-03-15.log");
  EXPECT_EQ(read_recent_log_lines(dir, 200), "good 1\ngood 2");
}

TEST(RecentLogLines, UndatedFileComesAfterTheDatedOnesAndLineEndsAreTaken) {
  const auto dir = fresh_folder();
  // Written first but expected last, so the order does not follow the writing. Its final line
  // counts although no LF ends it.
  write(dir / "torvane.log", "undated\r\nlast without LF");
  write(dir / "torvane.2025-03-14.log", "dated\r\n\nafter an empty line\n");
  // CRLF becomes LF, and the empty line in the middle is kept.
  EXPECT_EQ(read_recent_log_lines(dir, 200), "dated\n\nafter an empty line\nundated\nlast without LF");
}

TEST(Diagnostics, TextFollowsTheTemplate) {
  core::MachineProfile machine;
  machine.id = "plasma-table";
  machine.name = "Plasma table";
  EXPECT_EQ(diagnostics_machine_text(&machine), "Plasma table (plasma-table)");
  EXPECT_EQ(diagnostics_machine_text(nullptr), "not set up");

  // The log text goes in unchanged as the end of the report, without an added LF. The OS line is
  // no argument; the expected value is that of 64-bit Linux.
  EXPECT_EQ(diagnostics_text("1.0.22", diagnostics_machine_text(nullptr), "/home/u/.local/share/com.marrowfield.torvane",
                             "/home/u/.local/state/com.marrowfield.torvane/logs", "(no log lines yet)"),
            "Torvane 1.0.22\n"
            "OS: linux x86_64\n"
            "\n"
            "Machine: not set up\n"
            "Data folder: /home/u/.local/share/com.marrowfield.torvane\n"
            "Log folder: /home/u/.local/state/com.marrowfield.torvane/logs\n"
            "\n"
            "Last log lines:\n"
            "(no log lines yet)");
}

}  // namespace
}  // namespace torvane::app
