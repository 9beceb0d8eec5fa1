#include "core/files/atomic_write.hpp"

#include <utility>

#include "base/files.hpp"

namespace torvane::core {

namespace fs = std::filesystem;

namespace {

unexpected<CoreError> io_error(base::FileError e) { return unexpected(CoreError{CoreError::Io{std::move(e)}}); }

}  // namespace

fs::path append_to_file_name(const fs::path& path, std::string_view suffix) {
  if (!path.has_filename()) return path / fs::path(suffix);
  fs::path out = path;
  out += suffix;
  return out;
}

expected<void, CoreError> write_file_atomic(const fs::path& target, std::string_view bytes, bool skip_backup,
                                            FileAccess access) {
  const bool data = access == FileAccess::private_data;
  // Only the data folder's own files make their folders; a path the user
  // chose must name a folder that is there.
  if (data && target.has_parent_path()) {
    if (auto made = base::create_folders(target.parent_path(), 0700); !made)
      return io_error(std::move(made.error()));
  }
  const fs::path temp = append_to_file_name(target, ".tmp");
  base::AtomicWrite how{temp.filename().string(), !skip_backup};
  how.private_file = data;
  if (!data) {
    // Beside a user's document a fixed name could be the user's own file:
    // a fresh name, made by this write alone.
    auto document = base::user_document_write(target);
    if (!document)
      return io_error(base::FileError{target, std::make_error_code(std::errc::io_error), document.error().message});
    how = std::move(*document);
    how.keep_backup = !skip_backup;
  }
  auto written = base::write_file_atomic(target, bytes, how);
  if (written) return {};
  base::FileError e = std::move(written.error());
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!data) {
    // The user knows the file they chose, not the temporary one beside it
    // nor the folder a link of theirs leads into.
    e.path = target;
  } else if (e.path == folder / how.temp_name) {
    // base/files names the paths it worked on, spelled from the folder it
    // writes in ("./costs.json.tmp" for a bare name). A temporary name that
    // is no file is named as it is; a failed write (a full disk) is the
    // save of the file the user knows.
    e.path = e.refusal == base::FileRefusal::None ? target : temp;
  } else if (e.path == folder) {
    // Flushing the folder after the rename: the new content is in place but
    // may not survive a crash, so the target is what failed to save.
    e.path = target;
  }
  return io_error(std::move(e));
}

}  // namespace torvane::core
