// Removable drives: which one holds a path (so an answer can offer to eject
// it), its label for messages, and the eject through udisks, which waits
// until the drive's mount is really gone.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.hpp"
#include "app/services/child_process.hpp"
#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"

namespace torvane::app {

// A removable drive as the output commands name it: `root` the mount point as
// the system lists it, `label` what describe_drive makes of it.
struct DriveInfo {
  std::filesystem::path root;
  std::string label;
  friend bool operator==(const DriveInfo&, const DriveInfo&) = default;
};
template <class V>
void fields(V& v, DriveInfo& d) {
  v.record("DriveInfo", base::json::refuse_unknown);
  v("root", d.root);
  v("label", d.label);
}

// One mounted file system on a removable disk.
struct RemovableMount {
  std::filesystem::path mount;  // as listed, escapes decoded
  std::string name;             // the file-system label, valid UTF-8; empty when it has none
  std::string device;           // the mounted block device, "/dev/sdb1"
  std::string disk;             // the whole disk it lies on, "/dev/sdb"
  friend bool operator==(const RemovableMount&, const RemovableMount&) = default;
};

// The system's removable mounts, read afresh on every call, in mount order.
class DiskList {
 public:
  virtual ~DiskList() = default;
  virtual std::vector<RemovableMount> removable_mounts() = 0;
};

// Reads <proc>/self/mountinfo, <sys>/class/block and <sys>/block/*/removable,
// and the label links of <dev>/disk/by-label.
class SystemDiskList final : public DiskList {
 public:
  SystemDiskList(std::filesystem::path proc_root = "/proc", std::filesystem::path sys_root = "/sys",
                 std::filesystem::path dev_root = "/dev");
  std::vector<RemovableMount> removable_mounts() override;

 private:
  std::filesystem::path proc_root_;
  std::filesystem::path sys_root_;
  std::filesystem::path dev_root_;
};

// A list given by the caller; tests change `mounts` between calls.
class FixedDiskList final : public DiskList {
 public:
  explicit FixedDiskList(std::vector<RemovableMount> mounts = {}) : mounts(std::move(mounts)) {}
  std::vector<RemovableMount> removable_mounts() override { return mounts; }
  std::vector<RemovableMount> mounts;
};

// Whether `path` lies on `mount`, by whole path components and case-sensitive:
// /media/u/USB2/x is not on /media/u/USB.
bool mount_holds_path(const std::filesystem::path& mount, const std::filesystem::path& path);

// The label of a drive: the name trimmed of white space, or the mount point
// (lossy text) when the name is empty.
std::string describe_drive(const std::filesystem::path& mount, std::string_view name);

// The removable drive that holds `path`: the longest mount point holding it,
// of equally long ones the later in the list.
std::optional<DriveInfo> removable_drive_for_path(DiskList& disks, const std::filesystem::path& path);
std::optional<DriveInfo> removable_drive_for_path(const std::filesystem::path& path);

// The first process under <proc> with a working folder or an open file on
// `mount`: the last component of its executable's path.
std::optional<std::string> program_using_mount(const std::filesystem::path& proc_root,
                                               const std::filesystem::path& mount);

// What the eject uses of the system; the defaults are the real ones.
struct EjectSystem {
  DiskList* disks = nullptr;  // the system's list when null
  // Runs a program (argv[0] looked up on PATH) and collects its error output.
  std::function<expected<ChildRun, base::Error>(std::span<const std::string> argv)> run;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::filesystem::path proc_root = "/proc";
};

inline constexpr std::chrono::milliseconds eject_poll_interval{250};
inline constexpr std::chrono::seconds eject_wait_limit{10};

// Unmounts the listed removable drive whose mount point equals `root`, powers
// its disk off and waits until the mount is gone from the list. The devices
// come from the list, never from `root`.
expected<void, AppError> eject_drive_on(const std::filesystem::path& root, EjectSystem system);
// The command body, on the real system.
expected<void, AppError> eject_drive(std::filesystem::path root);

}  // namespace torvane::app
