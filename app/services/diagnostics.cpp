#include "app/services/diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "base/echo.hpp"
#include "base/utf8.hpp"

namespace torvane::app {

namespace {

#if defined(_WIN32)
constexpr std::string_view build_os = "windows";
#elif defined(__APPLE__)
constexpr std::string_view build_os = "macos";
#else
constexpr std::string_view build_os = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view build_arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view build_arch = "aarch64";
#else
constexpr std::string_view build_arch = "unknown";
#endif

// The lines of a file's text: split at LF, a CR before the LF removed, no
// empty last line after a final LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A log line is shown up to this many characters: one huge line (a text sent
// to fill the log) does not make the diagnostics huge.
constexpr std::size_t shown_line_chars = 1000;

std::string path_text(const std::filesystem::path& p) { return base::lossy_utf8(p.native()); }

}  // namespace

std::optional<std::filesystem::path> is_log_file_name(const std::filesystem::path& folder,
                                                      const base::FolderEntry& entry) {
  const std::string_view name = entry.name;
  if (name.starts_with("torvane.") && name.ends_with(".log")) return folder / entry.name;
  return std::nullopt;
}

std::string read_recent_log_lines(const std::filesystem::path& log_dir, std::size_t limit) {
  // Oldest written first. A file's day is in its name, but that day is the
  // computer's clock when it was written: a clock that was once a year ahead
  // leaves a file named in the future, which must not hide today's lines.
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
  if (auto entries = base::list_folder(log_dir)) {
    for (const base::FolderEntry& entry : *entries) {
      auto path = is_log_file_name(log_dir, entry);
      if (!path) continue;
      std::error_code ec;
      const auto written = std::filesystem::last_write_time(*path, ec);
      files.emplace_back(ec ? std::filesystem::file_time_type::min() : written, std::move(*path));
    }
  }
  std::sort(files.begin(), files.end());

  // Texts of the files read, newest first; the lines point into them.
  std::deque<std::string> texts;
  std::deque<std::string_view> gathered;
  for (auto it = files.rbegin(); it != files.rend() && gathered.size() < limit; ++it) {
    auto text = base::read_file(it->second);
    if (!text || !base::is_valid_utf8(*text)) continue;
    texts.push_back(std::move(*text));
    const std::vector<std::string_view> lines = split_lines(texts.back());
    gathered.insert(gathered.begin(), lines.begin(), lines.end());
  }
  if (gathered.empty() || limit == 0) return "(no log lines yet)";

  std::string out;
  const std::size_t first = gathered.size() > limit ? gathered.size() - limit : 0;
  for (std::size_t i = first; i < gathered.size(); ++i) {
    if (i > first) out.push_back('\n');
    out += base::echo_text(gathered[i], shown_line_chars);
  }
  return out;
}

std::string diagnostics_machine_text(const core::MachineProfile* machine) {
  if (machine == nullptr) return "not set up";
  return fmt::format("{} ({})", machine->name, machine->id);
}

std::string diagnostics_text(std::string_view version, std::string_view machine_text,
                             const std::filesystem::path& data_dir, const std::filesystem::path& log_dir,
                             std::string_view lines) {
  return fmt::format(
      "Torvane {}\nOS: {} {}\n\nMachine: {}\nData folder: {}\nLog folder: {}\n\nLast log lines:\n{}", version,
      build_os, build_arch, machine_text, path_text(data_dir), path_text(log_dir), lines);
}

}  // namespace torvane::app
