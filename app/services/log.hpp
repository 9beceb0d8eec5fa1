// The one process-wide structured logger: an event is a level, a target (the
// module path), a short message and ordered named fields. File logging writes
// INFO and above, one line per event, to the daily files of the log folder.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace torvane::app {

enum class LogLevel : std::uint8_t {
  Trace,  // never written to the file
  Debug,  // never written to the file
  Info,
  Warn,
  Error,
};

// One field value, formatted only when the event is written. It refers to the
// caller's value, so it lives no longer than the logging call.
class LogValue {
 public:
  LogValue(std::string_view text) : value_(text) {}
  LogValue(const std::string& text) : value_(std::string_view(text)) {}
  LogValue(const char* text) : value_(std::string_view(text)) {}
  LogValue(const std::filesystem::path& path) : value_(&path) {}
  LogValue(bool flag) : value_(flag) {}
  LogValue(double number) : value_(number) {}
  template <std::signed_integral T>
  LogValue(T number) : value_(static_cast<std::int64_t>(number)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  LogValue(T number) : value_(static_cast<std::uint64_t>(number)) {}

  // The value as text, before escaping: paths with U+FFFD for bytes that are
  // not UTF-8, numbers in their shortest form, flags as true/false.
  void append_text(std::string& out) const;

 private:
  std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool, const std::filesystem::path*> value_;
};

struct LogField {
  std::string_view name;
  LogValue value;
};

using LogFields = std::initializer_list<LogField>;

// "<target>: <message> name=value ...", everything after the level in a log
// line. Texts are escaped so that one event stays one line: \ as \\, LF as
// \n, CR as \r, TAB as \t, other C0 controls, DEL, U+0085, U+2028 and U+2029
// as \u{XXXX}, bytes that are not UTF-8 as U+FFFD. A field value holding a
// blank, '"' or '=' is written in double quotes with '"' as \".
std::string log_event_text(std::string_view target, std::string_view message, LogFields fields);

// True when an event of this level would be written now: file logging runs
// and the level is INFO or above.
bool log_enabled(LogLevel level);

// Writes the event when log_enabled(level); otherwise does nothing. Safe from
// every thread; never waits for the disk.
void log_event(LogLevel level, std::string_view target, std::string_view message, LogFields fields = {});

inline void log_trace(std::string_view target, std::string_view message, LogFields fields = {}) {
  log_event(LogLevel::Trace, target, message, fields);
}
inline void log_debug(std::string_view target, std::string_view message, LogFields fields = {}) {
  log_event(LogLevel::Debug, target, message, fields);
}
inline void log_info(std::string_view target, std::string_view message, LogFields fields = {}) {
  log_event(LogLevel::Info, target, message, fields);
}
inline void log_warn(std::string_view target, std::string_view message, LogFields fields = {}) {
  log_event(LogLevel::Warn, target, message, fields);
}
inline void log_error(std::string_view target, std::string_view message, LogFields fields = {}) {
  log_event(LogLevel::Error, target, message, fields);
}

// At most this many lines wait for the writer; further lines are dropped.
inline constexpr std::size_t log_queue_capacity = 128'000;

// Seams for tests and benchmarks; the program uses the defaults.
struct LogOptions {
  // The clock of the time stamps and of the daily files; the system clock
  // when empty.
  std::function<std::chrono::system_clock::time_point()> clock;
  // Runs on the writer thread before it takes its first line.
  std::function<void()> writer_start;
  // Runs on the writer thread after each line it wrote.
  std::function<void()> line_written;
};

struct LogWriterState;

// The running file log. Dropping it ends file logging: later events are not
// written, every queued line is written out and the writer thread ends.
class LogHandle {
 public:
  explicit LogHandle(std::unique_ptr<LogWriterState> state);
  LogHandle(LogHandle&&) noexcept;
  LogHandle& operator=(LogHandle&&) noexcept;
  ~LogHandle();

  // Lines dropped so far because the queue was full.
  std::uint64_t dropped_lines() const;

 private:
  void stop();
  std::unique_ptr<LogWriterState> state_;
};

// Creates the log folder, starts the writer thread and installs the logger.
// Nothing when the folder cannot be made, the thread cannot start or a logger
// is already installed (the new writer is stopped then); no error is reported.
std::optional<LogHandle> start_file_logging(const std::filesystem::path& log_dir, LogOptions options = {});

// The handle from the start of file logging to the exit, empty when file
// logging could not start; its lock is never held with the state's lock.
struct LogSlot {
  std::mutex mutex;
  std::optional<LogHandle> handle;
};

// Takes the handle out of the slot (the slot stays empty); dropping the
// result writes out the log.
std::optional<LogHandle> take_log_handle(LogSlot& slot);

}  // namespace torvane::app
