/*
 * Turns logging calls into escaped one-line texts and hands them to an spdlog logger whose sink
 * queues them for a writer thread. Callers and the handle share one process-wide slot; each call
 * loads a shared pointer from it, so a logger taken down meanwhile lives until that call is done.
 * Starting builds the queue, thread, sink and logger first and installs them last. Stopping goes
 * the other way: the logger leaves the slot, then the queue is closed and the thread joined, which
 * lets it drain the waiting lines.
 */
#include "app/services/log.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "app/services/log_file_sink.hpp"
#include "base/files.hpp"
#include "base/locked_shared.hpp"
#include "base/utf8.hpp"

namespace torvane::app {

namespace {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Logger and clock sit in one object so that a call gets a matching pair from a single load.
struct InstalledLogger {
  std::shared_ptr<spdlog::logger> logger;
  Clock clock;
};

// The process-wide logger; empty while file logging does not run. Never
// destroyed, so events and handles in other static objects' destructors still
// find it.
base::LockedShared<InstalledLogger>& installed() {
  static auto* logger = new base::LockedShared<InstalledLogger>();
  return *logger;
}

spdlog::level::level_enum spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return spdlog::level::trace;
    case LogLevel::Debug:
      return spdlog::level::debug;
    case LogLevel::Info:
      return spdlog::level::info;
    case LogLevel::Warn:
      return spdlog::level::warn;
    case LogLevel::Error:
      return spdlog::level::err;
  }
  // Reached only by a value outside the enumerators; as an error it still passes the INFO
  // threshold.
  return spdlog::level::err;
}

bool needs_unicode_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Appends the text with the escapes of log_event_text; bytes that are not
// UTF-8 become U+FFFD.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Printable ASCII is copied without decoding. The backslash is left to the switch, since it
    // must be doubled to keep the escapes unambiguous.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c = b;
    std::size_t length = 1;
    if (b >= 0x80) {
      const base::DecodedCodePoint d = base::decode_utf8_at(text, i);
      c = d.code_point;
      length = d.length;
    }
    // The loop moves on by the decoded length, so it relies on that being at least 1 for malformed
    // bytes too.
    i += length;
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      default:
        if (needs_unicode_escape(c)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:04X}}}", static_cast<std::uint32_t>(c));
        } else {
          base::append_utf8(out, c);
        }
    }
  }
}

// Escapes first and quotes second, so the backslash put before a quote is not doubled itself: a
// "b\c" ends up as "a \"b\\c\"". A TAB is already \t when blanks are looked for and does not cause
// quoting; an empty value is written as nothing after the '='.
void append_field_value(std::string& out, const LogValue& value) {
  std::string raw;
  value.append_text(raw);
  std::string escaped;
  append_escaped(escaped, raw);
  if (escaped.find_first_of(" \"=") == std::string::npos) {
    out += escaped;
    return;
  }
  out.push_back('"');
  for (char ch : escaped) {
    if (ch == '"') out.push_back('\\');
    out.push_back(ch);
  }
  out.push_back('"');
}

}  // namespace

void LogValue::append_text(std::string& out) const {
  struct Visit {
    std::string& out;
    void operator()(std::string_view text) const { out += text; }
    void operator()(std::int64_t n) const { fmt::format_to(std::back_inserter(out), "{}", n); }
    void operator()(std::uint64_t n) const { fmt::format_to(std::back_inserter(out), "{}", n); }
    void operator()(double d) const { fmt::format_to(std::back_inserter(out), "{}", d); }
    void operator()(bool flag) const { out += flag ? "true" : "false"; }
    // Adds the path's native bytes as they are; append_escaped later replaces those that are not
    // UTF-8.
    void operator()(const std::filesystem::path* path) const { out += path->native(); }
  };
  std::visit(Visit{out}, value_);
}

std::string log_event_text(std::string_view target, std::string_view message, LogFields fields) {
  std::string out;
  // Only an estimate, with 2 for ": " and 16 for each field: a target of 10, a message of 20 and
  // two fields reserve 64. Longer text makes the string grow.
  out.reserve(target.size() + message.size() + 2 + fields.size() * 16);
  append_escaped(out, target);
  out += ": ";
  append_escaped(out, message);
  for (const LogField& field : fields) {
    out.push_back(' ');
    append_escaped(out, field.name);
    out.push_back('=');
    append_field_value(out, field.value);
  }
  return out;
}

bool log_enabled(LogLevel level) {
  const std::shared_ptr<InstalledLogger> current = installed().load();
  return current != nullptr && current->logger->should_log(spdlog_level(level));
}

void log_event(LogLevel level, std::string_view target, std::string_view message, LogFields fields) {
  const std::shared_ptr<InstalledLogger> current = installed().load();
  const spdlog::level::level_enum lvl = spdlog_level(level);
  // Tested before any text is built, so an event below the threshold costs no formatting.
  if (current == nullptr || !current->logger->should_log(lvl)) return;
  try {
    const std::string text = log_event_text(target, message, fields);
    const auto now = current->clock ? current->clock() : std::chrono::system_clock::now();
    // The text goes in as a finished payload, not as a format string, so braces in a message stay
    // literal. The one time value supplies both the line's stamp and the day of its file.
    current->logger->log(now, spdlog::source_loc{}, lvl, spdlog::string_view_t(text.data(), text.size()));
  } catch (...) {
    // Logging never fails its caller; an event that cannot be made is lost.
  }
}

struct LogWriterState {
  std::shared_ptr<LineQueue> queue;
  std::shared_ptr<InstalledLogger> logger;
  std::thread writer;

  // Closing must come before joining, or the writer would wait in take_all forever. The two tests
  // cover a state dropped halfway through the start, before it had a queue or a thread.
  ~LogWriterState() {
    if (queue) queue->close();
    if (writer.joinable()) writer.join();
  }
};

namespace {

void run_writer(std::filesystem::path folder, std::shared_ptr<LineQueue> queue, std::function<void()> writer_start,
                std::function<void()> line_written) {
  try {
    if (writer_start) writer_start();
    DailyLogWriter out(std::move(folder));
    std::vector<QueuedLine> batch;
    // Ends only when the queue is closed and empty, so lines queued before the close still come
    // through.
    while (queue->take_all(batch)) {
      for (const QueuedLine& line : batch) {
        out.write(line);
        if (line_written) line_written();
      }
      // take_all appends to the batch; without this the old lines would be written again.
      batch.clear();
      out.flush();
    }
  } catch (...) {
    // The thread lets nothing out; later lines stay queued or are dropped.
  }
}

}  // namespace

LogHandle::LogHandle(std::unique_ptr<LogWriterState> state) : state_(std::move(state)) {}
LogHandle::LogHandle(LogHandle&&) noexcept = default;

LogHandle& LogHandle::operator=(LogHandle&& other) noexcept {
  if (this != &other) {
    // The old log is stopped explicitly: assigning over state_ alone would join its writer but
    // leave its logger installed.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

LogHandle::~LogHandle() { stop(); }

std::uint64_t LogHandle::dropped_lines() const { return state_ ? state_->queue->dropped() : 0; }

void LogHandle::stop() {
  if (!state_) return;
  // Only this handle's own logger is taken down; a failed second start must
  // leave the running one installed.
  std::shared_ptr<InstalledLogger> own = state_->logger;
  installed().compare_exchange(own, nullptr);
  // Destroying the state closes the queue and waits for the writer, so this can block until the
  // remaining lines are written.
  state_.reset();
}

std::optional<LogHandle> start_file_logging(const std::filesystem::path& log_dir, LogOptions options) {
  try {
    if (!base::create_folders(log_dir, 0700)) return std::nullopt;
    auto state = std::make_unique<LogWriterState>();
    state->queue = std::make_shared<LineQueue>(log_queue_capacity);
    // The thread runs before the logger exists. If a later step throws, the state's destructor
    // ends it again.
    state->writer = std::thread(run_writer, log_dir, state->queue, std::move(options.writer_start),
                                std::move(options.line_written));
    auto sink = std::make_shared<LogFileSink>(state->queue);
    auto logger = std::make_shared<spdlog::logger>("torvane", std::move(sink));
    logger->set_level(spdlog::level::info);
    state->logger = std::make_shared<InstalledLogger>(InstalledLogger{std::move(logger), std::move(options.clock)});
    std::shared_ptr<InstalledLogger> own = state->logger;
    // The handle takes over the state before the logger is installed, so a lost exchange cleans up
    // through its destructor; `own` was copied because the state is moved away here.
    LogHandle handle(std::move(state));
    std::shared_ptr<InstalledLogger> none;
    // Already installed: the new handle is dropped here, which stops its writer.
    if (!installed().compare_exchange(none, own)) return std::nullopt;
    return handle;
  } catch (...) {
    // No thread, no memory: the program runs without a log file.
    return std::nullopt;
  }
}

std::optional<LogHandle> take_log_handle(LogSlot& slot) {
  std::lock_guard lock(slot.mutex);
  // A moved-from optional would still count as holding a handle; exchange empties it. The lock is
  // released on return, before the caller drops the handle and waits for the writer.
  return std::exchange(slot.handle, std::nullopt);
}

}  // namespace torvane::app
