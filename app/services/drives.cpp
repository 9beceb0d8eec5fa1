/*
 * Finds the mounts that sit on removable disks by joining the kernel's mount table, sysfs and
 * udev's label links, and ejects one of them through udisksctl. The path query, the eject's choice
 * of devices and its final wait all read the same DiskList interface. An eject looks the mount up,
 * unmounts its file system, powers the disk off and then polls the list until the mount is
 * missing. Read failures while listing shorten the result instead of raising an error, so an empty
 * list can also mean that mountinfo could not be read.
 */
#include "app/services/drives.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/services/log.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace torvane::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view drive_target = "torvane_app::drive";

// Reads to the end of the stream rather than asking for a size, since files under /proc report a
// size of 0. A file that cannot be opened gives an empty string, which the callers take as no
// mounts or as not removable.
std::string read_small_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// mountinfo writes blank, tab, newline and backslash as \ooo.
std::string decode_octal_escapes(std::string_view text) {
  // A single pass, so a decoded backslash never starts another escape: \040 gives 0*64 + 4*8 + 0 =
  // 32, a blank, while \134040 gives the four characters \040. A backslash without three octal
  // digits after it is copied as it stands.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto octal = [&](std::size_t k) { return text[i + k] >= '0' && text[i + k] <= '7'; };
    if (text[i] == '\\' && i + 3 < text.size() && octal(1) && octal(2) && octal(3)) {
      out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// udev's label link names write unsafe bytes as \xHH.
std::string decode_hex_escapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const int hi = hex_value(text[i + 2]);
      const int lo = hex_value(text[i + 3]);
      // Both digits must be valid before anything is consumed: \x20 gives 2*16 + 0 = 32, a blank,
      // but \x2g falls through to the plain copy below.
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The parts are views into the line and hold only while it stays unchanged. Runs of blanks make no
// empty parts.
std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const auto end = line.find(' ', pos);
    const auto stop = end == std::string_view::npos ? line.size() : end;
    if (stop > pos) parts.push_back(line.substr(pos, stop - pos));
    pos = stop + 1;
  }
  return parts;
}

// The target of a symbolic link, made absolute against the link's folder;
// empty when it is not a link.
fs::path link_target(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return {};
  // Sysfs links are relative. The join is normalized as text alone, so further links inside the
  // target are not followed.
  if (target.is_relative()) target = link.parent_path() / target;
  return target.lexically_normal();
}

// The components of a path without the empty one a final slash makes.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const auto& c : p)
    if (!c.empty()) parts.push_back(c);
  return parts;
}

}  // namespace

SystemDiskList::SystemDiskList(fs::path proc_root, fs::path sys_root, fs::path dev_root)
    : proc_root_(std::move(proc_root)), sys_root_(std::move(sys_root)), dev_root_(std::move(dev_root)) {}

std::vector<RemovableMount> SystemDiskList::removable_mounts() {
  // Labels by device name, from the links of disk/by-label.
  std::vector<std::pair<std::string, std::string>> labels;
  std::error_code ec;
  // Without a by-label folder ec is set and the loop never starts; the drives are still listed,
  // with empty names.
  for (fs::directory_iterator it(dev_root_ / "disk" / "by-label", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = link_target(it->path());
    if (!target.empty())
      labels.emplace_back(target.filename().native(),
                          base::lossy_utf8(decode_hex_escapes(it->path().filename().native())));
  }

  std::vector<RemovableMount> mounts;
  std::istringstream info(read_small_file(proc_root_ / "self" / "mountinfo"));
  for (std::string line; std::getline(info, line);) {
    const auto parts = split_blanks(line);
    // id parent major:minor root mount options [optional...] - fstype source super-options
    std::size_t dash = 6;
    while (dash < parts.size() && parts[dash] != "-") ++dash;
    // In "36 25 8:17 / /media/u/USB rw shared:5 - vfat /dev/sdb1 rw" the dash is part 7, so the
    // source is part 9 and the mount point part 4. The number of optional fields varies, hence the
    // search from part 6. Splitting comes before decoding, so an escaped blank cannot shift the
    // parts.
    if (parts.size() < 5 || dash + 2 >= parts.size()) continue;
    const std::string source = decode_octal_escapes(parts[dash + 2]);
    if (!source.starts_with("/dev/")) continue;
    const std::string device_name = fs::path(source).filename().native();
    const fs::path class_entry = sys_root_ / "class" / "block" / device_name;
    if (!fs::exists(class_entry, ec)) continue;
    // A partition lies in its disk's folder; a whole disk has no "partition" file.
    std::string disk_name = device_name;
    if (fs::exists(class_entry / "partition", ec)) {
      // The link of sdb1 ends in block/sdb/sdb1, so the parent folder's name is the disk, sdb.
      const fs::path resolved = link_target(class_entry);
      if (resolved.empty()) continue;
      disk_name = resolved.parent_path().filename().native();
    }
    // The flag is kept for the whole disk, not for its partitions, which is why the disk name is
    // worked out first. A missing flag file reads as empty and drops the mount.
    if (base::trim_white_space(read_small_file(sys_root_ / "block" / disk_name / "removable")) != "1") continue;
    RemovableMount m;
    m.mount = decode_octal_escapes(parts[4]);
    for (const auto& [dev, label] : labels)
      if (dev == device_name) m.name = label;
    m.device = source;
    m.disk = "/dev/" + disk_name;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

bool mount_holds_path(const fs::path& mount, const fs::path& path) {
  const auto m = components(mount);
  const auto p = components(path);
  // An empty mount holds nothing. An empty path, as link_target gives on failure, has no
  // components and so lies on no mount.
  if (m.empty() || m.size() > p.size()) return false;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i] != p[i]) return false;
  return true;
}

std::string describe_drive(const fs::path& mount, std::string_view name) {
  const auto trimmed = base::trim_white_space(name);
  if (!trimmed.empty()) return std::string(trimmed);
  return base::lossy_utf8(mount.native());
}

std::optional<DriveInfo> removable_drive_for_path(DiskList& disks, const fs::path& path) {
  std::optional<RemovableMount> best;
  std::size_t best_length = 0;
  for (auto& m : disks.removable_mounts()) {
    if (!mount_holds_path(m.mount, path)) continue;
    const std::size_t length = m.mount.native().size();
    // The mounts that pass all hold the same path, so a longer one lies deeper and is the nearer
    // file system. With equal lengths the later one wins, because a later mount on the same point
    // covers the earlier.
    if (!best || length >= best_length) {
      best_length = length;
      best = std::move(m);
    }
  }
  if (!best) return std::nullopt;
  return DriveInfo{best->mount, describe_drive(best->mount, best->name)};
}

std::optional<DriveInfo> removable_drive_for_path(const fs::path& path) {
  SystemDiskList disks;
  return removable_drive_for_path(disks, path);
}

std::optional<std::string> program_using_mount(const fs::path& proc_root, const fs::path& mount) {
  std::error_code ec;
  for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().native();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // The working folder is tried first; a hit there skips the walk through the open files.
    bool holds = mount_holds_path(mount, link_target(it->path() / "cwd"));
    // A separate error code keeps one process with an unreadable fd folder from ending the outer
    // walk over the processes.
    std::error_code fd_ec;
    for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !holds && !fd_ec && fd != fd_end;
         fd.increment(fd_ec))
      holds = mount_holds_path(mount, link_target(fd->path()));
    if (!holds) continue;
    const fs::path exe = link_target(it->path() / "exe");
    // A process whose exe link cannot be read has no name to show, so the search goes on to the
    // next holder.
    if (!exe.filename().empty()) return base::lossy_utf8(exe.filename().native());
  }
  return std::nullopt;
}

expected<void, AppError> eject_drive_on(const fs::path& root, EjectSystem system) {
  // The system arrives by value, so the defaults filled in below stay local to this call.
  SystemDiskList system_disks;
  DiskList& disks = system.disks ? *system.disks : system_disks;
  if (!system.run)
    system.run = [](std::span<const std::string> argv) {
      return run_child_collecting_errors(argv.front(), argv.subspan(1));
    };
  if (!system.now) system.now = [] { return std::chrono::steady_clock::now(); };
  if (!system.sleep) system.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };

  // Each call reads the list anew: once to pick the devices and then on every poll. The last match
  // wins, as in removable_drive_for_path.
  const auto listed = [&]() -> std::optional<RemovableMount> {
    std::optional<RemovableMount> found;
    for (auto& m : disks.removable_mounts())
      if (m.mount == root) found = std::move(m);
    return found;
  };
  const auto drive = listed();
  if (!drive) return unexpected(new_app_error("That drive isn't connected anymore.", ErrorKind::NotFound));
  const std::string label = describe_drive(drive->mount, drive->name);

  // The cause goes to the log alone; the user's message names the drive and, when known, the
  // program holding it.
  const auto fail = [&](std::string_view cause, std::optional<std::string> holder) {
    log_warn(drive_target, "eject failed: " + std::string(cause), {{"root", root}});
    if (holder)
      return unexpected(new_app_error("Torvane couldn't eject " + label + " because " + *holder +
                                          " is using it. Close it, then try again.",
                                      ErrorKind::Io));
    return unexpected(new_app_error(
        "Torvane couldn't eject " + label + ". Close any window or program using it, then try again.", ErrorKind::Io));
  };

  // Unmounting takes the partition, powering off the whole disk, in that order. Both names come
  // from the record taken before the first step, since the mount may be gone from the list after
  // it.
  const std::vector<std::vector<std::string>> steps = {{"udisksctl", "unmount", "-b", drive->device},
                                                       {"udisksctl", "power-off", "-b", drive->disk}};
  for (const auto& argv : steps) {
    auto run = system.run(argv);
    if (!run) return fail(run.error().message, std::nullopt);
    if (run->end.signalled || run->end.code != 0) {
      const std::string cause(base::trim_white_space(base::lossy_utf8(run->error_output)));
      std::optional<std::string> holder;
      // The processes are searched only for this cause; after other failures a program found there
      // need not be the reason.
      if (cause.find("target is busy") != std::string::npos) holder = program_using_mount(system.proc_root, root);
      // A program that failed without writing anything is logged by its end, such as "exit code:
      // 1".
      return fail(cause.empty() ? child_end_text(run->end) : cause, holder);
    }
  }

  // The limit starts once both commands have ended, so their own time does not count. If sleeps
  // were exact and the rest took no time, the list would be read at 0, 250, ... 9750 ms, 40 times,
  // and the check at 10000 ms would give up.
  const auto deadline = system.now() + eject_wait_limit;
  for (;;) {
    if (system.now() >= deadline)
      return unexpected(new_app_error(label +
                                          " is still connected. Close any window or program using it and try "
                                          "again, or remove it from the system tray.",
                                      ErrorKind::Io));
    // Success means that the mount has left the list, not merely that both commands returned 0.
    if (!listed()) {
      log_info(drive_target, "ejected drive", {{"root", root}});
      return {};
    }
    system.sleep(eject_poll_interval);
  }
}

expected<void, AppError> eject_drive(fs::path root) { return eject_drive_on(root, {}); }

}  // namespace torvane::app
