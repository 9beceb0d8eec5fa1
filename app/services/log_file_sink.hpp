// The file side of the log: the line formatter, the sink that hands each line
// to a bounded queue without waiting (a full queue drops the line), and the
// writer that appends the lines to torvane.YYYY-MM-DD.log by their UTC day.
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace torvane::app {

// Days since 1970-01-01 in UTC.
std::int64_t utc_day(std::chrono::system_clock::time_point t);

// "torvane.2025-03-14.log" for that UTC day.
std::string log_file_name(std::int64_t day);

// "2025-03-14T08:15:02.123456Z  INFO " then the payload and one LF: UTC with
// microseconds, the level right-aligned in five characters, no colour.
class LogLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

struct QueuedLine {
  std::string text;  // with its final LF
  std::int64_t day = 0;
};

// A ring of at most `capacity` lines between the callers and the writer
// thread. push never waits for the writer.
class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity);

  // False when the queue is full: the line is dropped and counted.
  bool push(std::string text, std::int64_t day);
  // Waits until lines are queued or the queue is closed, then moves every
  // queued line to `out` in order. False once closed and empty.
  bool take_all(std::vector<QueuedLine>& out);
  // Lets take_all return after the remaining lines are taken.
  void close();

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<QueuedLine> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  bool closed_ = false;
  std::atomic<std::uint64_t> dropped_{0};
};

// Formats each event on the caller's thread and queues the line.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LogFileSink(std::shared_ptr<LineQueue> queue);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::shared_ptr<LineQueue> queue_;
};

// Appends lines to the file of their day in the log folder, opening the next
// day's file at its first line; files are opened in append mode and never
// removed. A file that cannot be opened or written loses its lines silently.
class DailyLogWriter {
 public:
  explicit DailyLogWriter(std::filesystem::path folder);
  DailyLogWriter(const DailyLogWriter&) = delete;
  DailyLogWriter& operator=(const DailyLogWriter&) = delete;
  ~DailyLogWriter();

  void write(const QueuedLine& line);
  void flush();

 private:
  std::filesystem::path folder_;
  std::FILE* file_ = nullptr;
  std::int64_t day_ = 0;
};

}  // namespace torvane::app
