/*
 * Checks the text of a log event and the way events reach the day files. The LogEventText tests
 * call log_event_text directly, without a folder or a logger. The FileLog tests start logging in a
 * folder, log through the free functions and read the files after the handle is gone, because
 * dropping it ends the logging and completes the files. One logger serves the whole process, so a
 * handle still held would make the next start give nothing. A clock in LogOptions fixes the time
 * stamps and file names where a test needs exact text.
 */
#include "app/services/log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <regex>
#include <thread>

#include "app/services/log_file_sink.hpp"
#include "app/tests/log_fixture.hpp"

namespace torvane::app {
namespace {

using namespace testing;
using std::chrono::system_clock;

LogOptions fixed_clock(system_clock::time_point t) {
  LogOptions options;
  options.clock = [t] { return t; };
  return options;
}

TEST(LogEventText, EscapesSoThatOneEventStaysOneLine) {
  struct Case {
    std::string message;
    std::string written;
  };
  const Case cases[] = {
      {"x\n2025-01-01T00:00:00.000000Z ERROR torvane_app: forged",
       R"(x\n2025-01-01T00:00:00.000000Z ERROR torvane_app: forged)"},
      {"a\\n", R"(a\\n)"},
      {"cr\r tab\t", R"(cr\r tab\t)"},
      {"esc\x1b del\x7f nul" + std::string(1, '\0'), R"(esc\u{001B} del\u{007F} nul\u{0000})"},
      {"nel\u0085 ls\u2028 ps\u2029", R"(nel\u{0085} ls\u{2028} ps\u{2029})"},
      {"bad \xff\xfe end", "bad \uFFFD\uFFFD end"},
      {"Ünïcode ✓ stays", "Ünïcode ✓ stays"},
      {"quotes \" and = stay in messages", "quotes \" and = stay in messages"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_event_text("torvane_app", c.message, {}), "torvane_app: " + c.written) << c.message;
  }
}

TEST(LogEventText, FieldValuesInOrderAndQuotedWhenTheyHoldABlankQuoteOrEquals) {
  const std::filesystem::path data = "/home/u/.local/share/com.marrowfield.torvane";
  const std::filesystem::path odd = "/tmp/two words/\xff\n.dxf";
  const std::string owned = "owned";
  EXPECT_EQ(log_event_text("torvane_app", "Torvane started", {{"version", "1.0.22"}, {"data", data}}),
            "torvane_app: Torvane started version=1.0.22 data=/home/u/.local/share/com.marrowfield.torvane");
  EXPECT_EQ(log_event_text("t", "m",
                           {{"copies", 12},
                            {"delta", -3},
                            {"big", std::uint64_t{18446744073709551615u}},
                            {"size", std::size_t{7}},
                            {"ratio", 0.25},
                            {"found", false},
                            {"text", owned}}),
            "t: m copies=12 delta=-3 big=18446744073709551615 size=7 ratio=0.25 found=false text=owned");
  EXPECT_EQ(log_event_text("t", "m", {{"problem", "machine.json has no schema"}}),
            R"(t: m problem="machine.json has no schema")");
  EXPECT_EQ(log_event_text("t", "m", {{"v", "say \"hi\""}}), R"(t: m v="say \"hi\"")");
  EXPECT_EQ(log_event_text("t", "m", {{"v", "a=b"}}), R"(t: m v="a=b")");
  EXPECT_EQ(log_event_text("t", "m", {{"v", "back\\slash"}}), R"(t: m v=back\\slash)");
  EXPECT_EQ(log_event_text("t", "m", {{"path", odd}}), "t: m path=\"/tmp/two words/\uFFFD\\n.dxf\"");
}

TEST(FileLog, FourThreadsWriteEveryEventAsOneLineOfTheLineForm) {
  const auto dir = fresh_folder();
  // The test runs on the real clock and may cross midnight UTC, so the day is read before and
  // after, and a file of either day is accepted.
  const auto day_before = utc_day(system_clock::now());
  {
    auto handle = start_file_logging(dir);
    ASSERT_TRUE(handle);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 1000; ++i) {
          log_warn("torvane_app::test", "thread event", {{"thread", t}, {"n", i}});
          log_debug("torvane_app::test", "debug event");
          log_trace("torvane_app::test", "trace event");
        }
      });
    }
    for (auto& th : threads) th.join();
    // Checked while the handle is held, since without a logger Info would be off too. Debug and
    // trace are off by default, so 4 threads with 1000 warnings each must leave 4000 lines.
    EXPECT_FALSE(log_enabled(LogLevel::Debug));
    EXPECT_TRUE(log_enabled(LogLevel::Info));
  }
  const auto day_after = utc_day(system_clock::now());

  const std::regex form(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  WARN torvane_app::test: thread event thread=([0-3]) n=(\d+))");
  std::vector<std::string> lines;
  for (const std::string& name : file_names(dir)) {
    EXPECT_TRUE(name == log_file_name(day_before) || name == log_file_name(day_after)) << name;
    for (std::string& line : file_lines(dir / name)) lines.push_back(std::move(line));
  }
  ASSERT_EQ(lines.size(), 4000u);
  // The next n expected from each thread. Lines of different threads may mix, but within one
  // thread n must run 0, 1, 2 and so on without a gap or a repeat.
  int next[4] = {0, 0, 0, 0};
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "events of one thread keep their order";
  }
}

TEST(FileLog, LineFormWithUtcMicrosecondsAndPaddedLevelsAppendsToTheDaysFile) {
  const auto dir = fresh_folder();
  const std::string earlier = "2025-03-14T00:00:00.000000Z  INFO torvane_app: from an earlier run\n";
  {
    // The temporary stream closes at the end of the statement, so the earlier line is in the file
    // before logging starts. Logging must append to it, not truncate it.
    std::ofstream(dir / "torvane.2025-03-14.log") << earlier;
  }
  {
    auto handle = start_file_logging(dir, fixed_clock(utc(2025, 3, 14, 8, 15, 2, 123456)));
    ASSERT_TRUE(handle);
    log_info("torvane_app", "Torvane started",
             {{"version", "1.0.22"}, {"data", std::filesystem::path("/home/u/.local/share/com.marrowfield.torvane")}});
    log_warn("torvane_app::state", "skipped a machine file", {{"problem", "a.json has no schema version"}});
    log_error("torvane_app", "Torvane could not start: no display");
  }
  EXPECT_EQ(file_names(dir), std::vector<std::string>{"torvane.2025-03-14.log"});
  EXPECT_EQ(file_text(dir / "torvane.2025-03-14.log"),
            earlier +
                "2025-03-14T08:15:02.123456Z  INFO torvane_app: Torvane started version=1.0.22 "
                "data=/home/u/.local/share/com.marrowfield.torvane\n"
                "2025-03-14T08:15:02.123456Z  WARN torvane_app::state: skipped a machine file "
                "problem=\"a.json has no schema version\"\n"
                "2025-03-14T08:15:02.123456Z ERROR torvane_app: Torvane could not start: no display\n");
}

TEST(FileLog, AForgedLineInAMessageStaysInsideOneLine) {
  const auto dir = fresh_folder();
  {
    auto handle = start_file_logging(dir, fixed_clock(utc(2025, 3, 14, 8, 0, 0)));
    ASSERT_TRUE(handle);
    log_warn("ui", "x\n2025-01-01T00:00:00.000000Z ERROR torvane_app: forged");
  }
  const auto lines = file_lines(dir / "torvane.2025-03-14.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"(2025-03-14T08:00:00.000000Z  WARN ui: x\n2025-01-01T00:00:00.000000Z ERROR torvane_app: forged)");
}

TEST(FileLog, FirstLineAfterUtcMidnightOpensTheNextDaysFileAndKeepsTheEarlierOne) {
  const auto dir = fresh_folder();
  std::atomic<std::int64_t> now_us{0};
  LogOptions options;
  options.clock = [&] { return system_clock::time_point(std::chrono::microseconds(now_us.load())); };
  auto at = [&](system_clock::time_point t) {
    now_us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  {
    // The clock still stands at 0 here, in 1970. The list below holds two files and none for 1970,
    // so starting must not itself leave a file for the current day.
    auto handle = start_file_logging(dir, options);
    ASSERT_TRUE(handle);
    // The two stamps are one microsecond apart and fall on different UTC days. The clock is moved
    // on at once after the first event, so its stamp must be taken when it is logged, not when it
    // is written.
    at(utc(2025, 12, 31, 23, 59, 59, 999999));
    log_info("torvane_app", "before midnight");
    at(utc(2026, 1, 1, 0, 0, 0));
    log_info("torvane_app", "after midnight");
    log_info("torvane_app", "later that day");
  }
  EXPECT_EQ(file_names(dir), (std::vector<std::string>{"torvane.2025-12-31.log", "torvane.2026-01-01.log"}));
  EXPECT_EQ(file_lines(dir / "torvane.2025-12-31.log"),
            std::vector<std::string>{"2025-12-31T23:59:59.999999Z  INFO torvane_app: before midnight"});
  EXPECT_EQ(file_lines(dir / "torvane.2026-01-01.log"),
            (std::vector<std::string>{"2026-01-01T00:00:00.000000Z  INFO torvane_app: after midnight",
                                      "2026-01-01T00:00:00.000000Z  INFO torvane_app: later that day"}));
}

TEST(FileLog, AFullQueueDropsTheNewestLineWithoutMakingTheCallerWait) {
  const auto dir = fresh_folder();
  std::latch release(1);
  LogOptions options = fixed_clock(utc(2025, 3, 14, 8, 0, 0));
  // The writer waits here before it takes a line, so nothing leaves the queue while the loop logs.
  // The latch must outlive the handle, as the writer thread refers to it.
  options.writer_start = [&] { release.wait(); };
  {
    auto handle = start_file_logging(dir, options);
    ASSERT_TRUE(handle);
    // Capacity plus one events, n from 0 to log_queue_capacity, so exactly the last does not fit.
    // They are logged from another thread, so that a call that waits shows up as a timeout and
    // does not hang the test.
    auto logging = std::async(std::launch::async, [] {
      for (std::size_t i = 0; i <= log_queue_capacity; ++i) log_info("t", "e", {{"n", i}});
    });
    const bool returned = logging.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.count_down();
    logging.wait();
    EXPECT_TRUE(returned) << "logging waited for the held writer";
    EXPECT_EQ(handle->dropped_lines(), 1u);
  }
  const auto lines = file_lines(dir / "torvane.2025-03-14.log");
  ASSERT_EQ(lines.size(), log_queue_capacity);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i], fmt::format("2025-03-14T08:00:00.000000Z  INFO t: e n={}", i));
  }
}

TEST(FileLog, ASecondStartGivesNothingAndTheFirstKeepsWriting) {
  const auto first_dir = fresh_folder() / "first";
  const auto second_dir = first_dir.parent_path() / "second";
  LogSlot slot;
  slot.handle = start_file_logging(first_dir, fixed_clock(utc(2025, 3, 14, 8, 0, 0)));
  ASSERT_TRUE(slot.handle);
  EXPECT_FALSE(start_file_logging(second_dir, fixed_clock(utc(2025, 3, 14, 8, 0, 0))));
  log_warn("torvane_app", "still logging");
  {
    // The handle moves out of the slot, and logging ends when taken leaves this block, not at the
    // call itself.
    auto taken = take_log_handle(slot);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(slot.handle);
  }
  EXPECT_FALSE(log_enabled(LogLevel::Error));
  log_warn("torvane_app", "after the handle was dropped");
  EXPECT_EQ(file_lines(first_dir / "torvane.2025-03-14.log"),
            std::vector<std::string>{"2025-03-14T08:00:00.000000Z  WARN torvane_app: still logging"});
  EXPECT_TRUE(file_names(second_dir).empty());

  // Once dropped, logging can start again.
  EXPECT_TRUE(start_file_logging(second_dir));
}

// Logging is started and stopped while other threads log: each event finds
// the logger installed at that moment or none, whole. Under the thread
// sanitizer this is the logger's hand-over between threads.
TEST(FileLog, StartingAndStoppingWhileThreadsLogHandsTheLoggerOverWhole) {
  const auto dir = fresh_folder();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) log_warn("torvane_app::test", "event");
    });
  }
  for (int i = 0; i < 50; ++i) {
    // Dropped at the end of each round; were it kept, the next start would give nothing.
    auto handle = start_file_logging(dir);
    EXPECT_TRUE(handle) << i;
  }
  stop.store(true);
  for (auto& th : threads) th.join();
  EXPECT_FALSE(log_enabled(LogLevel::Error));
  // The number of lines is not checked, because events logged between two handles go nowhere; a
  // line cut off at its end would fail.
  for (const std::string& name : file_names(dir))
    for (const std::string& line : file_lines(dir / name)) EXPECT_TRUE(line.ends_with("WARN torvane_app::test: event")) << line;
}

TEST(FileLog, ALogFolderThatCannotBeMadeGivesNothing) {
  const auto dir = fresh_folder();
  // A plain file stands where a parent folder is needed, so the log folder cannot be made, even by
  // root.
  std::ofstream(dir / "a file") << "x";
  EXPECT_FALSE(start_file_logging(dir / "a file" / "logs"));
  EXPECT_FALSE(log_enabled(LogLevel::Error));
  log_error("torvane_app", "goes nowhere");
}

}  // namespace
}  // namespace torvane::app
