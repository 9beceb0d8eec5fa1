// The diagnostics text a shop sends when something goes wrong: the version,
// the system, the machine, the folders and the newest lines of the daily log
// files read back from the log folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "core/machine/machine.hpp"

namespace torvane::app {

// The entry's path in the folder when its file name begins with "torvane."
// and ends with ".log" ("torvane.log" too), else nothing.
std::optional<std::filesystem::path> is_log_file_name(const std::filesystem::path& folder,
                                                      const base::FolderEntry& entry);

// The newest `limit` lines of the log files in the folder, oldest first,
// joined by LF without a final LF; "(no log lines yet)" when there are none.
// Files that cannot be read or are not valid UTF-8 are skipped; files are
// read from the newest back only until enough lines are gathered.
std::string read_recent_log_lines(const std::filesystem::path& log_dir, std::size_t limit);

// "Plasma table (plasma-table)" for the machine in use, "not set up" without.
std::string diagnostics_machine_text(const core::MachineProfile* machine);

// "Torvane {version}\nOS: {os} {arch}\n\nMachine: {machine}\nData folder:
// {data}\nLog folder: {log}\n\nLast log lines:\n{lines}", the system as built.
std::string diagnostics_text(std::string_view version, std::string_view machine_text,
                             const std::filesystem::path& data_dir, const std::filesystem::path& log_dir,
                             std::string_view lines);

}  // namespace torvane::app
