// The files named on the command line (the job to open, or the drawings to
// import) and the files that later starts of the program hand to the running
// one, which the page fetches with take_opened.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::app {

struct StartupFiles {
  std::optional<std::filesystem::path> open_path;   // the first job file named
  std::vector<std::filesystem::path> import_paths;  // the drawings; empty when a job is named
  friend bool operator==(const StartupFiles&, const StartupFiles&) = default;
};

// The command line without its first item (the program): the first job file
// wins over every drawing, a second job file is dropped, drawings keep their
// order, other paths are dropped. Extensions compare in any ASCII case.
StartupFiles split_startup_files(std::span<const std::string> argv);

// True for a job file or a drawing, the two kinds a later start hands over.
bool is_openable_file(const std::filesystem::path& path);

// The paths handed over by later starts, in the order received. Its lock is
// never held together with the state's lock.
struct HandedOver {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
};

// Appends the paths at the end of the list.
void hand_over(HandedOver& handed, std::vector<std::filesystem::path> paths);

// Takes every path out, leaving the list empty; each path is given once.
std::vector<std::filesystem::path> take_opened(HandedOver& handed);

}  // namespace torvane::app
