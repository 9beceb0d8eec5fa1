/*
 * Sorts command-line paths by extension alone, without looking at the disk, and keeps the list
 * through which later starts pass files to the page. Both list functions lock the list's own
 * mutex.
 */
#include "app/services/startup_files.hpp"

#include <iterator>
#include <utility>

#include "core/files/job_file.hpp"

namespace torvane::app {

StartupFiles split_startup_files(std::span<const std::string> argv) {
  StartupFiles files;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    std::filesystem::path path(argv[i]);
    if (core::is_job_file_extension(path)) {
      if (!files.open_path) files.open_path = std::move(path);
    } else if (core::has_drawing_extension(path)) {
      files.import_paths.push_back(std::move(path));
    }
  }
  // Cleared only at the end, because a job may follow drawings already collected.
  if (files.open_path) files.import_paths.clear();
  return files;
}

bool is_openable_file(const std::filesystem::path& path) {
  return core::is_job_file_extension(path) || core::has_drawing_extension(path);
}

void hand_over(HandedOver& handed, std::vector<std::filesystem::path> paths) {
  std::lock_guard lock(handed.mutex);
  handed.paths.insert(handed.paths.end(), std::make_move_iterator(paths.begin()),
                      std::make_move_iterator(paths.end()));
}

std::vector<std::filesystem::path> take_opened(HandedOver& handed) {
  std::lock_guard lock(handed.mutex);
  // Copying and emptying under one lock keeps a path from being returned twice or lost.
  return std::exchange(handed.paths, {});
}

}  // namespace torvane::app
