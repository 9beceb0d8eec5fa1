#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "base/echo.hpp"
#include "base/random_bytes.hpp"

namespace torvane::base {

namespace fs = std::filesystem;

namespace {

FileError system_error(const fs::path& path, int err) {
  return FileError{path, std::error_code(err, std::generic_category()), std::strerror(err)};
}

// A target the reader or the writer refuses itself.
unexpected<FileError> refused(const fs::path& path, int err, FileRefusal why) {
  FileError error = system_error(path, err);
  error.refusal = why;
  return unexpected(std::move(error));
}

// Closes a descriptor at the end of a scope unless it was closed on purpose.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to an owner that closes it (fdopendir).
  void release() { fd_ = -1; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the error close gives (a delayed write error).
  int close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r < 0 ? errno : 0;
  }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all bytes, retrying interrupted and short writes; 0 or errno.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int fsync_retrying(int fd) {
  while (::fsync(fd) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int write_and_close(Descriptor& fd, std::string_view bytes, bool flush) {
  if (int err = write_all(fd.get(), bytes.data(), bytes.size())) return err;
  if (flush) {
    if (int err = fsync_retrying(fd.get())) return err;
  }
  return fd.close();
}

// Writes bytes into a file opened with `flags`, optionally flushes them to the
// disk, and closes it; 0 or errno.
int write_file_with(const fs::path& file, std::string_view bytes, int flags, bool flush) {
  Descriptor fd(open_retrying(file.c_str(), flags, 0666));
  if (!fd.valid()) return errno;
  return write_and_close(fd, bytes, flush);
}

// Opens the atomic writer's temporary file. `created` tells whether this call
// made it (and so may remove it again): a data file's fixed temporary name left
// by an earlier write is emptied and reused, never removed. `mode`, when set,
// is given to the file exactly (not narrowed by the umask), since the file
// becomes the target.
int open_temporary(const fs::path& temp, bool exclusive, std::optional<mode_t> mode, bool& created) {
  created = false;
  const mode_t create_mode = mode.value_or(0666);
  int fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, create_mode);
  if (fd >= 0) {
    created = true;
  } else if (errno == EEXIST && !exclusive) {
    fd = open_retrying(temp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
  }
  if (fd < 0) return -1;
  if (mode && ::fchmod(fd, *mode) < 0) {
    const int err = errno;
    ::close(fd);
    if (created) ::unlink(temp.c_str());
    created = false;
    errno = err;
    return -1;
  }
  return fd;
}

// Copies the target's bytes to its backup; 0 or errno.
int copy_to_backup(const fs::path& target, const fs::path& backup) {
  Descriptor in(open_retrying(target.c_str(), O_RDONLY));
  if (!in.valid()) return errno;
  struct stat st;
  if (::fstat(in.get(), &st) < 0) return errno;
  Descriptor out(open_retrying(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (!out.valid()) return errno;
  // The backup holds what the target held: it takes the target's mode.
  if (::fchmod(out.get(), st.st_mode & 07777) < 0) return errno;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    if (int err = write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return err;
  }
  if (int err = fsync_retrying(out.get())) return err;
  return out.close();
}

// Makes the rename itself durable. File systems that cannot flush a folder
// (EINVAL) have nothing to flush.
int fsync_folder(const fs::path& folder) {
  Descriptor fd(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return errno;
  int err = fsync_retrying(fd.get());
  return err == EINVAL ? 0 : err;
}

}  // namespace

std::string FileError::message() const { return fmt::format("{}: {}", path.string(), description); }

std::string FileError::refusal_sentence(std::string_view name) const {
  switch (refusal) {
    case FileRefusal::None:
      break;
    case FileRefusal::NotAFile:
      return fmt::format("{} isn't a file.", echo_text(name));
    case FileRefusal::TooLarge:
      return fmt::format("{} is too large to open ({}).", echo_text(name), size_text(size));
    case FileRefusal::ReadOnly:
      return fmt::format("{} is read-only. Save it under another name, or make it writable first.", echo_text(name));
    case FileRefusal::DanglingLink:
      return fmt::format("{} is a link to a file that isn't there. Save it under another name, or mend the link.",
                         echo_text(name));
    case FileRefusal::LinkLoop:
      return fmt::format("{} is a link that leads round in a circle. Save it under another name, or mend the link.",
                         echo_text(name));
  }
  return {};
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
  constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

expected<WriteTarget, FileError> write_target(const fs::path& target, LinkRule links) {
  struct stat st;
  if (::lstat(target.c_str(), &st) < 0) {
    if (errno == ENOENT) return WriteTarget{target, std::nullopt};
    return unexpected(system_error(target, errno));
  }
  fs::path file = target;
  if (S_ISLNK(st.st_mode)) {
    if (links == LinkRule::replace) {
      // The link goes; a file it led to lends its mode, so that a file the
      // user made private stays private.
      std::optional<unsigned> mode;
      if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
      return WriteTarget{target, mode};
    }
    if (::stat(target.c_str(), &st) < 0) {
      if (errno == ENOENT) return refused(target, ENOENT, FileRefusal::DanglingLink);
      if (errno == ELOOP) return refused(target, ELOOP, FileRefusal::LinkLoop);
      return unexpected(system_error(target, errno));
    }
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) return unexpected(system_error(target, errno));
    file = real;
    std::free(real);
  }
  if (!S_ISREG(st.st_mode)) return refused(target, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, FileRefusal::NotAFile);
  // Judged by the mode, not by the system's answer for this process: a file
  // made read-only stays so for a process that could write it anyway.
  if ((st.st_mode & S_IWUSR) == 0) return refused(target, EACCES, FileRefusal::ReadOnly);
  return WriteTarget{std::move(file), st.st_mode & 07777};
}

expected<AtomicWrite, Error> user_document_write(const fs::path& target) {
  auto name = unique_temp_name(target);
  if (!name) return unexpected(std::move(name.error()));
  AtomicWrite how{std::move(*name)};
  how.exclusive = true;
  how.links = LinkRule::write_through;
  return how;
}

expected<void, FileError> write_file_atomic(const fs::path& target, std::string_view bytes,
                                            const AtomicWrite& how) {
  const fs::path given_folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!is_plain_file_name(how.temp_name)) {
    return unexpected(FileError{given_folder / how.temp_name, std::make_error_code(std::errc::invalid_argument),
                                "the temporary file's name is not a plain file name"});
  }
  auto replaced = write_target(target, how.links);
  if (!replaced) return unexpected(std::move(replaced.error()));
  const fs::path& file = replaced->file;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const fs::path temp = folder / how.temp_name;
  if (temp.filename() == target.filename() || temp.filename() == file.filename()) {
    return unexpected(FileError{temp, std::make_error_code(std::errc::invalid_argument),
                                "the temporary file cannot have the target's own name"});
  }

  // The new file takes the old file's mode, so that a file the user made
  // private stays private; a new private file is 0600.
  std::optional<mode_t> mode;
  if (replaced->mode) {
    mode = static_cast<mode_t>(*replaced->mode);
  } else if (how.private_file) {
    mode = 0600;
  }
  // Only a temporary file this call made is removed on failure; one left
  // under the fixed name may be another writer's.
  bool created = false;
  auto fail = [&](FileError error) -> expected<void, FileError> {
    if (created) ::unlink(temp.c_str());
    return unexpected(std::move(error));
  };
  {
    Descriptor fd(open_temporary(temp, how.exclusive, mode, created));
    if (!fd.valid()) return fail(system_error(temp, errno));
    if (int err = write_and_close(fd, bytes, true)) return fail(system_error(temp, err));
  }

  if (how.keep_backup) {
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      fs::path backup = file;
      backup += ".bak";
      if (int err = copy_to_backup(file, backup)) return fail(system_error(target, err));
    }
  }

  if (::rename(temp.c_str(), file.c_str()) < 0) return fail(system_error(target, errno));
  created = false;  // the temporary file is the target now
  if (int err = fsync_folder(folder)) return unexpected(system_error(folder, err));
  return {};
}

expected<std::string, Error> unique_temp_name(const fs::path& target) {
  std::array<std::byte, 8> noise;
  if (auto r = random_bytes(noise); !r) return unexpected(r.error());
  // Room for ".<16 digits>.tmp" within the 255 bytes a file name may have.
  std::string name = target.filename().string().substr(0, 255 - 21);
  name += '.';
  for (auto b : noise) name += fmt::format("{:02x}", static_cast<unsigned>(b));
  name += ".tmp";
  return name;
}

expected<void, FileError> write_file(const fs::path& file, std::string_view bytes) {
  if (int err = write_file_with(file, bytes, O_WRONLY | O_CREAT | O_TRUNC, false)) {
    return unexpected(system_error(file, err));
  }
  return {};
}

expected<void, FileError> remove_file(const fs::path& file) {
  if (::unlink(file.c_str()) < 0) return unexpected(system_error(file, errno));
  return {};
}

expected<std::string, FileError> read_file(const fs::path& file, std::uint64_t limit) {
  Descriptor fd(open_retrying(file.c_str(), O_RDONLY | O_NONBLOCK));
  if (!fd.valid()) return unexpected(system_error(file, errno));
  struct stat st;
  if (::fstat(fd.get(), &st) < 0) return unexpected(system_error(file, errno));
  if (!S_ISREG(st.st_mode)) return refused(file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, FileRefusal::NotAFile);
  auto too_large = [&](std::uint64_t size) {
    FileError error = system_error(file, EFBIG);
    error.refusal = FileRefusal::TooLarge;
    error.size = size;
    return unexpected(std::move(error));
  };
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return too_large(size);
  // A regular file never blocks; reading goes on in the usual mode.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  std::string out;
  if (size > 0) out.reserve(static_cast<std::size_t>(size));
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(system_error(file, errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > limit) return too_large(out.size() + static_cast<std::uint64_t>(n));
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

expected<void, FileError> create_folders(const fs::path& folder, unsigned mode) {
  std::error_code ec;
  if (mode == 0777) {
    fs::create_directories(folder, ec);
    if (ec) return unexpected(FileError{folder, ec, ec.message()});
  } else {
    // Each missing folder from the top down, made with the mode asked for
    // (mkdir narrows it by the umask, which can only take rights away).
    fs::path made;
    for (const auto& part : folder.lexically_normal()) {
      made /= part;
      if (part.empty() || ::mkdir(made.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST) continue;
      return unexpected(system_error(made, errno));
    }
  }
  // create_directories reports success for an existing file of that name on
  // some paths; a folder is what the caller needs.
  if (!fs::is_directory(folder, ec)) return unexpected(system_error(folder, ENOTDIR));
  return {};
}

expected<std::vector<FolderEntry>, FileError> list_folder(const fs::path& folder) {
  Descriptor fd(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return unexpected(system_error(folder, errno));
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return unexpected(system_error(folder, errno));
  const int dir_fd = fd.get();
  fd.release();
  std::vector<FolderEntry> entries;
  int failure = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      failure = errno;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(dir_fd, e->d_name, &st, 0) < 0) continue;
    EntryKind kind = S_ISREG(st.st_mode) ? EntryKind::File : S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
    entries.push_back(FolderEntry{std::string(name), kind});
  }
  ::closedir(dir);  // also closes dir_fd
  if (failure != 0) return unexpected(system_error(folder, failure));
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace torvane::base
