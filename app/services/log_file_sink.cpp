/*
 * Carries an event from the logging call to the disk in two halves that meet in a fixed ring. On
 * the caller's thread the sink formats the line and pushes it with its UTC day. On the writer
 * thread the lines are taken out in batches and appended to the file of their day. The ring has
 * its own lock; the file writer has none and must stay with one thread.
 */
#include "app/services/log_file_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace torvane::app {

namespace {

namespace chr = std::chrono;

std::string_view level_text(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return " INFO";
    case spdlog::level::warn:
      return " WARN";
    case spdlog::level::err:
    case spdlog::level::critical:
      return "ERROR";
    default:
      return "  OFF";
  }
}

}  // namespace

std::int64_t utc_day(chr::system_clock::time_point t) {
  // Floor rounds down before 1970 too: one second before the epoch is day -1, where plain division
  // would give 0.
  return chr::floor<chr::days>(t).time_since_epoch().count();
}

std::string log_file_name(std::int64_t day) {
  const chr::year_month_day ymd{chr::sys_days{chr::days{day}}};
  return fmt::format("torvane.{:04}-{:02}-{:02}.log", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  // Both roundings go down, so the time of day lies from zero to just under 24 hours, even before
  // 1970.
  const auto micros = chr::floor<chr::microseconds>(msg.time);
  const auto day = chr::floor<chr::days>(micros);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss<chr::microseconds> hms{micros - day};
  fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} ",
                 static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                 hms.hours().count(), hms.minutes().count(), hms.seconds().count(), hms.subseconds().count(),
                 level_text(msg.level));
  dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
  dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const { return std::make_unique<LogLineFormatter>(); }

// All slots are allocated here. With a capacity of 0 each push finds the ring full before the
// modulo could divide by zero.
LineQueue::LineQueue(std::size_t capacity) : ring_(capacity) {}

bool LineQueue::push(std::string text, std::int64_t day) {
  {
    std::lock_guard lock(mutex_);
    if (size_ == ring_.size()) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    // The first free slot after the queued lines, wrapping round: with 4 slots, head 3 and size 2
    // it is slot 1.
    QueuedLine& slot = ring_[(head_ + size_) % ring_.size()];
    slot.text = std::move(text);
    slot.day = day;
    ++size_;
  }
  ready_.notify_one();
  return true;
}

bool LineQueue::take_all(std::vector<QueuedLine>& out) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return size_ > 0 || closed_; });
  if (size_ == 0) return false;
  // Room is made before any line moves, so a failed allocation leaves the ring as it was.
  out.reserve(out.size() + size_);
  for (; size_ > 0; --size_) {
    out.push_back(std::move(ring_[head_]));
    ring_[head_].text = std::string();
    head_ = (head_ + 1) % ring_.size();
  }
  return true;
}

void LineQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

LogFileSink::LogFileSink(std::shared_ptr<LineQueue> queue)
    : base_sink(std::make_unique<LogLineFormatter>()), queue_(std::move(queue)) {}

// base_sink calls this with its mutex held, so one thread at a time uses the formatter. The result
// of push is ignored because the queue counts the drops itself.
void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buffer;
  formatter_->format(msg, buffer);
  queue_->push(std::string(buffer.data(), buffer.size()), utc_day(msg.time));
}

DailyLogWriter::DailyLogWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

DailyLogWriter::~DailyLogWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void DailyLogWriter::write(const QueuedLine& line) {
  // Any other day switches files, an earlier one too: if the clock goes back, the older file is
  // reopened and appended to.
  if (file_ != nullptr && line.day != day_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (file_ == nullptr) {
    // The log holds paths and names of the user's work: like every file of
    // the log folder it is the user's alone (0600), made so from the start;
    // a file there from before is narrowed to it. Not inherited by programs
    // the app starts.
    const int fd = ::open((folder_ / log_file_name(line.day)).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    day_ = line.day;
    // file_ stays null after a failure, so this line is lost and the next one tries to open the
    // file again.
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    // From here fclose also closes the descriptor; only when fdopen fails must it be closed by
    // hand.
    file_ = ::fdopen(fd, "a");
    if (file_ == nullptr) {
      ::close(fd);
      return;
    }
  }
  std::fwrite(line.text.data(), 1, line.text.size(), file_);
}

void DailyLogWriter::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace torvane::app
