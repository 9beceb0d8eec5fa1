// The engine's leveled log facade: a process-wide level (off by default) and
// an optional receiver. COLLISION_LOG tests the level and the receiver's
// interest in the target before it formats anything, so with nothing
// attached (as in the program) a log line costs one atomic load.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace torvane::collision {

enum class LogLevel { Off = 0, Error, Warn, Info, Debug, Trace };

class LogReceiver {
 public:
  virtual ~LogReceiver() = default;
  virtual bool admits(LogLevel level, std::string_view target) const = 0;
  virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
};

// Lines above this level are dropped before they are formatted.
void set_log_level(LogLevel level);
LogLevel log_level();
// The receiver stays owned by the caller and must outlive its installation;
// nullptr detaches it.
void set_log_receiver(LogReceiver* receiver);

bool log_enabled(LogLevel level, std::string_view target);
void log_write(LogLevel level, std::string_view target, std::string_view message);

inline constexpr std::string_view kImportLogTarget = "Colmara::io::import";
inline constexpr std::string_view kShapeModificationLogTarget = "Colmara::geometry::shape_modification";

}  // namespace torvane::collision

#define COLLISION_LOG(level, target, ...)                                                  \
  do {                                                                                     \
    if (::torvane::collision::log_enabled((level), (target)))                              \
      ::torvane::collision::log_write((level), (target), ::fmt::format(__VA_ARGS__));      \
  } while (0)
