// Writing a data file so that a crash leaves the old or the new file, never a
// partial one: the store-level face of base/files' atomic writer, with the
// ".tmp"/".bak" names beside the target and errors as the stores report them.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/expected.hpp"
#include "core/files/errors.hpp"

namespace torvane::core {

// The path with the suffix appended to its last component ("costs.json" and
// ".tmp" give "costs.json.tmp"); the folder part stays. A path without a last
// component gets the suffix itself as its last component.
std::filesystem::path append_to_file_name(const std::filesystem::path& path, std::string_view suffix);

// Creates the target's folders (data files), writes the bytes to "<file name>.tmp" beside
// the target, flushes and closes it, copies an existing target file to
// "<file name>.bak" unless skip_backup, renames the temporary file over the
// target and flushes the folder. Every failure is CoreError::Io naming the
// parent folder (creating it) or the target (writing, backup, rename, folder
// flush); a target that is no file, or read-only, is refused before anything
// is written (base::write_target, the refusal in the error), and so is a
// folder under the temporary file's or the backup's name (naming that one).
// A temporary file this write made is removed again when a later step fails.
//
// Takes no lock and keeps no state: two writes of one target at the same time
// would share its temporary file, so callers write a given file from one
// thread at a time (the application services hold the state lock).
// The program's data files hold the admin PIN's hash, the sync state and
// the stock: folders it creates for them are 0700 and new files 0600. A
// document the user saves where they choose is new with the umask's mode,
// its folder must exist already, its temporary file has a unique name
// (never "<name>.tmp", which may be the user's own file), a link under its
// name is written through when it is the user's or root's (another user's is
// refused), and every failure names the target itself. A data file's link is
// replaced by a new private file. A replaced file keeps its mode either way.
enum class FileAccess { private_data, user_document };

expected<void, CoreError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                            bool skip_backup, FileAccess access = FileAccess::private_data);

}  // namespace torvane::core
