#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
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

// Where a write goes: the folder the target's name is in, held open from the
// judging to the rename, the name within it and how the target was judged.
struct Placed {
  Descriptor folder;
  std::string name;
  // The path the new file takes, for messages: the target as given, or the
  // file its links lead to.
  fs::path file;
  std::optional<unsigned> mode;
};

constexpr int max_links = 40;  // as the kernel allows on one path

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Whether someone other than the program's user or root may change what the
// folder holds: a write right of its group or of others, or another owner.
bool open_to_others(int folder) {
  struct stat st;
  if (::fstat(folder, &st) < 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !trusted_owner(st.st_uid);
}

int open_folder_at(int at, const char* name) {
  int fd;
  do {
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_at(int at, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(at, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Walks the target one name at a time from the root (or the working folder)
// as the system would, judging every link met on the way (write_target).
expected<Placed, FileError> place_write(const fs::path& target, LinkRule links) {
  const bool absolute = target.is_absolute();
  Descriptor at(open_retrying(absolute ? "/" : ".", O_PATH | O_DIRECTORY));
  if (!at.valid()) return unexpected(system_error(target, errno));
  // The folder walked to, spelled without links: what a followed link's file
  // is named by.
  fs::path spelled = "/";
  if (!absolute) {
    std::error_code ec;
    spelled = fs::current_path(ec);
    if (ec) return unexpected(system_error(target, ec.value()));
  }
  std::deque<std::string> pending;
  for (const auto& part : target.relative_path()) pending.push_back(part.native());
  int followed = 0;
  bool through_link = false;  // the target's own name was a link, followed
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      Descriptor up(open_folder_at(at.get(), ".."));
      if (!up.valid()) return unexpected(system_error(target, errno));
      at = std::move(up);
      spelled = spelled.parent_path();
      continue;
    }
    struct stat st;
    if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
      const int err = errno;
      if (err == ENOENT && through_link) return refused(target, ENOENT, FileRefusal::DanglingLink);
      if (err == ENOENT && last) return Placed{std::move(at), std::move(part), target, std::nullopt};
      return unexpected(system_error(target, err));
    }
    if (S_ISLNK(st.st_mode)) {
      // The data files' own link goes; what it led to is not looked at.
      if (last && links == LinkRule::replace) return Placed{std::move(at), std::move(part), target, std::nullopt};
      if (!trusted_owner(st.st_uid) && (last || open_to_others(at.get())))
        return refused(target, EPERM, FileRefusal::ForeignLink);
      if (++followed > max_links) return refused(target, ELOOP, FileRefusal::LinkLoop);
      // Some file systems give a link's size as 0; the text is read into a
      // buffer that grows until it holds it all.
      std::string text(std::max<std::size_t>(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, 256), '\0');
      ssize_t n;
      while ((n = ::readlinkat(at.get(), part.c_str(), text.data(), text.size())) >= 0 &&
             static_cast<std::size_t>(n) >= text.size() && text.size() < (1u << 16))
        text.resize(text.size() * 4);
      if (n < 0) return unexpected(system_error(target, errno));
      if (static_cast<std::size_t>(n) >= text.size()) return unexpected(system_error(target, ENAMETOOLONG));
      text.resize(static_cast<std::size_t>(n));
      if (last) through_link = true;
      const fs::path leads(text);
      if (leads.is_absolute()) {
        Descriptor root(open_retrying("/", O_PATH | O_DIRECTORY));
        if (!root.valid()) return unexpected(system_error(target, errno));
        at = std::move(root);
        spelled = "/";
      }
      std::vector<std::string> parts;
      for (const auto& p : leads.relative_path()) parts.push_back(p.native());
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return unexpected(system_error(target, ENOTDIR));
      Descriptor next(open_folder_at(at.get(), part.c_str()));
      if (!next.valid()) return unexpected(system_error(target, errno));
      at = std::move(next);
      spelled /= part;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return refused(target, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, FileRefusal::NotAFile);
    // Judged by the mode, not by the system's answer for this process: a file
    // made read-only stays so for a process that could write it anyway.
    if ((st.st_mode & S_IWUSR) == 0) return refused(target, EACCES, FileRefusal::ReadOnly);
    fs::path file = through_link ? spelled / part : target;
    return Placed{std::move(at), std::move(part), std::move(file), st.st_mode & 07777};
  }
  // No name is left: the target names a folder.
  return refused(target, EISDIR, FileRefusal::NotAFile);
}

// Opens a file under a fixed name in the folder for writing: made anew when
// missing (`created`), emptied when it is a regular file of one name only.
// Never opens anything else, so never waits on a pipe: a link, pipe, socket,
// device or a file with other names is removed and made anew, a folder is
// refused as no file. `mode`, when set, is given exactly (not narrowed by the
// umask). `path` names the file in errors.
expected<int, FileError> open_fixed(int folder, const std::string& name, const fs::path& path, bool exclusive,
                                    std::optional<mode_t> mode, bool& created) {
  created = false;
  const auto make = [&] {
    const int fd = open_at(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, mode.value_or(0666));
    created = fd >= 0;
    return fd;
  };
  int fd = make();
  // Twice at most: what stands there may change while it is looked at.
  for (int round = 0; fd < 0 && errno == EEXIST && !exclusive && round < 2; ++round) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
      if (errno != ENOENT) return unexpected(system_error(path, errno));
    } else if (S_ISDIR(st.st_mode)) {
      return refused(path, EISDIR, FileRefusal::NotAFile);
    } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      fd = open_at(folder, name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
      if (fd >= 0) {
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) break;
        ::close(fd);
        return refused(path, EINVAL, FileRefusal::NotAFile);
      }
      // Gone, or swapped for a link or a pipe since it was looked at.
      if (errno != ENOENT && errno != ELOOP && errno != ENXIO) return unexpected(system_error(path, errno));
    } else if (::unlinkat(folder, name.c_str(), 0) < 0 && errno != ENOENT) {
      return refused(path, errno, FileRefusal::NotAFile);
    }
    fd = make();
  }
  if (fd < 0) return unexpected(system_error(path, errno));
  if (mode && ::fchmod(fd, *mode) < 0) {
    const int err = errno;
    ::close(fd);
    if (created) ::unlinkat(folder, name.c_str(), 0);
    created = false;
    return unexpected(system_error(path, err));
  }
  return fd;
}

// Copies the file's bytes to its backup beside it, which takes the file's
// mode; 0 or the error. The backup's fixed name is opened as open_fixed does.
expected<void, FileError> copy_to_backup(int folder, const std::string& name, const std::string& backup_name,
                                         const fs::path& target, const fs::path& backup) {
  const auto failed = [&](int err) { return unexpected(system_error(target, err)); };
  Descriptor in(open_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!in.valid()) return failed(errno);
  struct stat st;
  if (::fstat(in.get(), &st) < 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return {};  // swapped since it was judged: nothing of the user's to keep
  bool created = false;
  auto opened = open_fixed(folder, backup_name, backup, false, static_cast<mode_t>(st.st_mode & 07777), created);
  if (!opened) {
    if (opened.error().refusal != FileRefusal::None) return unexpected(std::move(opened.error()));
    return failed(opened.error().code.value());
  }
  Descriptor out(*opened);
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    if (int err = write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return failed(err);
  }
  if (int err = fsync_retrying(out.get())) return failed(err);
  if (int err = out.close()) return failed(err);
  return {};
}

// Whether `name` has the shape unique_temp_name gives for the same target as
// `own`: the same text up to the 16 digits, other digits.
bool same_target_temp_name(std::string_view name, std::string_view own) {
  constexpr std::size_t tail = 21;  // ".<16 digits>.tmp"
  if (name.size() != own.size() || own.size() < tail || name == own) return false;
  const std::size_t stem = own.size() - tail;
  if (name.substr(0, stem + 1) != own.substr(0, stem + 1) || !name.ends_with(".tmp")) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem + 1), name.end() - 4,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A temporary file younger than this, next to the target just written, may
// be another writer's that has made its file and not yet taken its lock.
constexpr std::int64_t stray_temp_min_age_s = 60;

// Removes what earlier writes of the same target left behind when they were
// killed: the program's user's regular files under the same unique-name
// pattern that no running writer holds (a writer holds its temporary file's
// lock until the rename) and that were last written a while before the
// target, whose time stands for "now" in the folder's own clock (the
// program's clock may be off). Anything that cannot be looked at is left.
void remove_stray_temporaries(int folder, std::string_view own, std::string_view target_name) {
  struct stat target_st;
  if (::fstatat(folder, std::string(target_name).c_str(), &target_st, AT_SYMLINK_NOFOLLOW) < 0) return;
  Descriptor listed(open_at(folder, ".", O_RDONLY | O_DIRECTORY));
  if (!listed.valid()) return;
  DIR* dir = ::fdopendir(listed.get());
  if (dir == nullptr) return;
  listed.release();
  std::vector<std::string> strays;
  while (const dirent* e = ::readdir(dir)) {
    if (same_target_temp_name(e->d_name, own)) strays.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : strays) {
    Descriptor fd(open_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) < 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (st.st_mtim.tv_sec > target_st.st_mtim.tv_sec - stray_temp_min_age_s) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) < 0) continue;
    // Still the file that was locked: another writer may have taken the name
    // meanwhile only by making a new file.
    struct stat now;
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
        now.st_dev == st.st_dev)
      ::unlinkat(folder, name.c_str(), 0);
  }
}

// Makes the rename itself durable. File systems that cannot flush a folder
// (EINVAL) have nothing to flush.
int fsync_folder(int folder) {
  Descriptor fd(open_at(folder, ".", O_RDONLY | O_DIRECTORY));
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
    case FileRefusal::ForeignLink:
      return fmt::format("{} is a link another user made. Save it under another name, or remove the link.",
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
  auto placed = place_write(target, links);
  if (!placed) return unexpected(std::move(placed.error()));
  return WriteTarget{std::move(placed->file), placed->mode};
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
  auto placed = place_write(target, how.links);
  if (!placed) {
    // A folder on the way that is not there fails the first writing step,
    // making the temporary file, and is named so.
    FileError& e = placed.error();
    if (e.refusal == FileRefusal::None && e.code == std::errc::no_such_file_or_directory)
      e.path = given_folder / how.temp_name;
    return unexpected(std::move(e));
  }
  const int dir = placed->folder.get();
  const fs::path& file = placed->file;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const fs::path temp = folder / how.temp_name;
  if (how.temp_name == target.filename() || how.temp_name == placed->name) {
    return unexpected(FileError{temp, std::make_error_code(std::errc::invalid_argument),
                                "the temporary file cannot have the target's own name"});
  }

  // The new file takes the old file's mode, so that a file the user made
  // private stays private; a new private file is 0600.
  std::optional<mode_t> mode;
  if (placed->mode) {
    mode = static_cast<mode_t>(*placed->mode);
  } else if (how.private_file) {
    mode = 0600;
  }
  // Only a temporary file this call made is removed on failure; one left
  // under the fixed name may be another writer's.
  bool created = false;
  auto fail = [&](FileError error) -> expected<void, FileError> {
    if (created) ::unlinkat(dir, how.temp_name.c_str(), 0);
    return unexpected(std::move(error));
  };
  // Held until the rename, so that a later write of the same target can
  // tell this temporary file from one a killed writer left.
  Descriptor held(-1);
  {
    auto opened = open_fixed(dir, how.temp_name, temp, how.exclusive, mode, created);
    if (!opened) return fail(std::move(opened.error()));
    Descriptor fd(*opened);
    if (how.exclusive) {
      held = Descriptor(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
      if (held.valid()) ::flock(held.get(), LOCK_EX | LOCK_NB);
    }
    if (int err = write_and_close(fd, bytes, true)) return fail(system_error(temp, err));
  }

  if (how.keep_backup && placed->mode) {
    fs::path backup = file;
    backup += ".bak";
    if (auto copied = copy_to_backup(dir, placed->name, placed->name + ".bak", target, backup); !copied)
      return fail(std::move(copied.error()));
  }

  if (::renameat(dir, how.temp_name.c_str(), dir, placed->name.c_str()) < 0) return fail(system_error(target, errno));
  created = false;  // the temporary file is the target now
  held = Descriptor(-1);
  if (how.exclusive) remove_stray_temporaries(dir, how.temp_name, placed->name);
  if (int err = fsync_folder(dir)) return unexpected(system_error(folder, err));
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
