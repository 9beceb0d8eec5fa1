// Files and folders: the one atomic writer that every data and output file
// goes through (a crash leaves the old or the new file, never a partial one),
// whole-file reading, folder listing and creation, and the plain-name check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::base {

// Why a file was refused by the reader or the writer rather than by the system.
enum class FileRefusal : std::uint8_t {
  None,          // the system refused; code and description say how
  NotAFile,      // a folder, pipe, device or socket where a file was asked for
  TooLarge,      // larger than the reader's limit; `size` holds its size
  ReadOnly,      // a file its owner may not write, which a save does not replace
  DanglingLink,  // a link that leads to nothing, which a save does not follow
  LinkLoop,      // a link that leads round in a circle
  ForeignLink,   // a link another user made, which a save does not follow
};

// A failed file operation: which file or folder, and what the system said.
struct FileError {
  std::filesystem::path path;
  std::error_code code;     // errno as a generic error code
  std::string description;  // the system's description, e.g. "No such file or directory"
  FileRefusal refusal = FileRefusal::None;
  std::uint64_t size = 0;  // the refused file's size (TooLarge)

  // "<path>: <description>"
  std::string message() const;
  // For a refusal of the reader or the writer, the user's sentence about the
  // file that `name` names: "<name> isn't a file.", "<name> is too large to
  // open (<size>).", "<name> is read-only. ...", the name shortened as every
  // echoed text is. Empty when the system refused.
  std::string refusal_sentence(std::string_view name) const;
};

// A size for people: "900 bytes", "1.5 KB", "3.2 GB" (powers of 1,000).
std::string size_text(std::uint64_t bytes);

// What a link standing under a write's target name gets.
enum class LinkRule : std::uint8_t {
  // The program's data files: the link is replaced by the new file.
  replace,
  // The user's documents: the new file is written where the link leads, so
  // the link stays a link and the file it names gets the new content; only
  // a link of the program's user or of root is followed this way.
  write_through,
};

// The file a write of `target` replaces, as write_target decides it.
struct WriteTarget {
  // The path the new file takes: the target, or the file its links lead to.
  std::filesystem::path file;
  // The mode of the file replaced; none when there is none yet.
  std::optional<unsigned> mode;
};

// What a write may replace, decided before anything is written: nothing yet,
// or a regular file its owner may write. A folder, pipe, device or socket is
// refused (NotAFile), so is a file without its owner's write right
// (ReadOnly). A link is replaced or followed as `links` says; followed, a link
// another user made (ForeignLink), a link to nothing (DanglingLink) or round
// in a circle (LinkLoop) is refused and the file it leads to is judged by the
// same rules. A replaced link lends no mode: the new file is made as if none
// were there. Whatever the rule, a link on the way to the target's folder
// that stands in a folder others may write (its group or others have the
// write right, or its owner is another user) is followed only when it is the
// program's user's or root's, whatever the folder's sticky bit: anyone who
// may write there could have put it there. Refusals name the target as given.
expected<WriteTarget, FileError> write_target(const std::filesystem::path& target, LinkRule links);

// How write_file_atomic writes one target.
struct AtomicWrite {
  // File name of the temporary file, made beside the target: "<name>.tmp" for
  // data files, unique_temp_name() for output written into shared folders.
  // Must be a plain file name (is_plain_file_name).
  std::string temp_name;
  // Copy the target's previous content to "<name>.bak" before replacing it.
  bool keep_backup = false;
  // For output into folders other programs share: the temporary file must not
  // exist yet (a file or link planted under its name is neither followed nor
  // reused) and is removed again when any step fails. Data files leave it
  // false: their fixed temporary name is emptied and reused.
  bool exclusive = false;
  // For the program's data files: a new target is made 0600. Otherwise a new
  // file gets the umask's mode, as the user's own files do. Either way an
  // existing target keeps its mode.
  bool private_file = false;
  // A link under the target's name; see write_target.
  LinkRule links = LinkRule::replace;
};

// How a document the user saves where they choose is written: a unique
// temporary name made exclusively, links written through, no backup.
expected<AtomicWrite, Error> user_document_write(const std::filesystem::path& target);

// Judges the target (write_target) and refuses it before anything is
// written, then writes `bytes` to the temporary file (created or emptied)
// beside the file the write replaces, flushes it to the disk, optionally
// copies the old file to its backup, renames the temporary file over it and
// flushes the folder. The target's folder must exist. The folder is held open
// from the judging to the rename, so a folder or link swapped in between on
// the way to it changes nothing.
// Takes no lock: a caller writes a given target from one thread at a time.
// Errors name the temporary file for the writing steps and the target for the
// refusals, the backup and the rename. A failure removes the temporary file
// when this call made it; a regular file already there under a fixed name is
// emptied and reused, never removed. Anything else under a fixed name (the
// temporary file's or the backup's) is never opened, so never waited on: a
// link, pipe, socket or device is removed and the file made anew, a folder is
// refused (NotAFile, naming that file). The backup takes the mode of the file
// it copies. An exclusive write, once in place, removes the temporary files of
// earlier writes of the same target that a killed process left (regular files
// of the program's user, under the same unique-name pattern, that no running
// writer holds).
expected<void, FileError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                            const AtomicWrite& how);

// "<target's file name>.<16 random hex digits>.tmp", the name shortened to
// stay within 255 bytes: for output written into folders that other programs
// watch or share.
expected<std::string, Error> unique_temp_name(const std::filesystem::path& target);

// Creates or empties a file and writes all bytes; no flush to the disk.
expected<void, FileError> write_file(const std::filesystem::path& file, std::string_view bytes);

// Deletes one file (or link); a missing file is an error.
expected<void, FileError> remove_file(const std::filesystem::path& file);

// No bound on what read_file reads: for the program's own small data files.
inline constexpr std::uint64_t any_size = ~std::uint64_t{0};

// The whole content of a regular file of at most `limit` bytes. The file is
// opened without waiting (a pipe has no writer to wait for), refused when it
// is not a regular file (NotAFile), and refused before reading when it is
// larger than the limit (TooLarge); a file that grows while it is read is
// refused the same way, so a reader never holds more than the limit.
expected<std::string, FileError> read_file(const std::filesystem::path& file, std::uint64_t limit = any_size);

// Creates the folder and every missing folder above it, each with `mode`
// narrowed by the umask (0700 for the program's private folders); an
// existing folder is no error and keeps its mode.
expected<void, FileError> create_folders(const std::filesystem::path& folder, unsigned mode = 0777);

enum class EntryKind {
  File,    // a regular file, or a link to one
  Folder,  // a folder, or a link to one
  Other,   // anything else: device, socket, pipe
};

struct FolderEntry {
  std::string name;  // the plain file name within the folder
  EntryKind kind;
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// The entries of a folder ("." and ".." left out) in byte order of their
// names. An entry whose kind cannot be read (a broken link, no permission) is
// skipped; only a folder that cannot be opened or read is an error.
expected<std::vector<FolderEntry>, FileError> list_folder(const std::filesystem::path& folder);

// True when a name that came from outside is one plain file name that can be
// joined to a folder safely: not empty, at most 255 bytes, not "." or "..",
// and without '/', '\' or NUL.
bool is_plain_file_name(std::string_view name);

}  // namespace torvane::base
