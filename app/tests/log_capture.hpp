// A file log for one test in its own folder, read back as the part of each
// line after the time stamp ("INFO torvane_app: Torvane started ...").
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/services/log.hpp"
#include "app/tests/log_fixture.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app::testing {

// The lines of every log file of the folder, in file-name order, without
// their time stamps.
inline std::vector<std::string> logged_lines(const std::filesystem::path& log_dir) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(log_dir)) return lines;
  for (const auto& name : file_names(log_dir))
    for (auto& line : file_lines(log_dir / name)) {
      std::string rest = line.size() > 28 ? line.substr(28) : line;
      rest.erase(0, rest.find_first_not_of(' '));
      lines.push_back(std::move(rest));
    }
  return lines;
}

class LogCapture {
 public:
  LogCapture() : handle_(start_file_logging(folder_.path())) {}
  bool running() const { return handle_.has_value(); }
  // Ends the file log and reads it.
  std::vector<std::string> lines() {
    handle_.reset();
    return logged_lines(folder_.path());
  }

 private:
  base::testing::TempFolder folder_;
  std::optional<LogHandle> handle_;
};

}  // namespace torvane::app::testing
