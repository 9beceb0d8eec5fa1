// A log receiver for tests: keeps the lines of one target (the shape
// modification's unless another is given) as "LEVEL message", and a scope
// that installs it and restores the program's state (no receiver, level off).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collision/log.hpp"

namespace torvane::collision::testing {

struct ShapeLogCapture : LogReceiver {
  ShapeLogCapture() = default;
  explicit ShapeLogCapture(std::string_view target) : target(target) {}
  std::string_view target = kShapeModificationLogTarget;
  std::vector<std::string> lines;
  bool admits(LogLevel, std::string_view t) const override { return t == target; }
  void write(LogLevel level, std::string_view, std::string_view message) override {
    static constexpr const char* names[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    lines.push_back(std::string(names[static_cast<int>(level)]) + " " + std::string(message));
  }
};

struct ScopedShapeLog {
  explicit ScopedShapeLog(ShapeLogCapture& capture, LogLevel level = LogLevel::Debug) {
    set_log_receiver(&capture);
    set_log_level(level);
  }
  ~ScopedShapeLog() {
    set_log_level(LogLevel::Off);
    set_log_receiver(nullptr);
  }
  ScopedShapeLog(const ScopedShapeLog&) = delete;
  ScopedShapeLog& operator=(const ScopedShapeLog&) = delete;
};

}  // namespace torvane::collision::testing
