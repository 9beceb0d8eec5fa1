// Manual check, on a machine with udisks2 and a USB stick mounted under
// /media: build the program, write a file to the stick, press Eject in the
// page; udisksctl unmounts the partition and powers the stick off, and the
// answer comes once the mount has left /proc/self/mountinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/drives.hpp"
#include "app/forms/answer.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path fixture = fs::path(TORVANE_TEST_DATA) / "drives";

RemovableMount stick(std::string mount, std::string name = "USB DISK", std::string device = "/dev/sdb1",
                     std::string disk = "/dev/sdb") {
  return {std::move(mount), std::move(name), std::move(device), std::move(disk)};
}

// The error of a failed eject, none on success.
std::optional<AppError> error_of(const expected<void, AppError>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(Drives, MountHoldsPathByWholeComponents) {
  struct Case {
    const char* mount;
    const char* path;
    bool holds;
  };
  // A prefix test on the plain text would accept /media/u/USB2/x for the mount /media/u/USB;
  // comparing components sees USB2 against USB and refuses it. A trailing slash on the mount
  // changes nothing, case matters, and an empty mount holds no path.
  const Case cases[] = {
      {"/media/u/USB", "/media/u/USB/jobs/a.nc", true},
      {"/media/u/USB", "/media/u/USB", true},
      {"/media/u/USB/", "/media/u/USB/a.nc", true},
      {"/media/u/USB", "/media/u/USB2/x", false},
      {"/media/u/USB", "/media/u/usb/a.nc", false},
      {"/media/u/USB", "/media/u", false},
      {"", "/media/u/USB", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mount_holds_path(c.mount, c.path), c.holds) << c.mount << " " << c.path;
}

TEST(Drives, TheLongestHoldingMountWinsAndFixedDisksAreNoDrives) {
  // For /media/u/USB/jobs/a.nc three of these entries hold the path: the longest mount point beats
  // /media/u, and of the two equal ones the later entry wins, as with a mount made over an earlier
  // one.
  FixedDiskList disks({stick("/media/u", "OUTER"), stick("/media/u/USB", "FIRST"), stick("/media/u/USB", "LATER"),
                       stick("/media/u/USB DISK", "BLANK")});
  struct Case {
    const char* path;
    std::optional<DriveInfo> drive;
  };
  const Case cases[] = {
      {"/media/u/USB/jobs/a.nc", DriveInfo{"/media/u/USB", "LATER"}},
      {"/media/u/USB2/x", DriveInfo{"/media/u", "OUTER"}},
      {"/media/u/USB DISK/a.nc", DriveInfo{"/media/u/USB DISK", "BLANK"}},
      {"/home/u/a.nc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(removable_drive_for_path(disks, c.path), c.drive) << c.path;
}

TEST(Drives, TheLabelIsTheTrimmedNameOrTheMountPoint) {
  EXPECT_EQ(describe_drive("/media/u/USB", " USB DISK "), "USB DISK");
  // Tab, blank and the no-break space U+00A0 are all trimmed, so nothing is left of this name and
  // the mount point takes its place.
  EXPECT_EQ(describe_drive("/media/u/USB", "\t \u00a0"), "/media/u/USB");
  EXPECT_EQ(describe_drive("/media/u/\xff", ""), "/media/u/\uFFFD");
}

TEST(Drives, TheSystemListKeepsOnlyMountsOfRemovableDisks) {
  SystemDiskList disks(fixture / "proc", fixture / "sys", fixture / "dev");
  const std::vector<RemovableMount> expected = {{"/media/ana/USB DISK", "USB DISK", "/dev/sdb1", "/dev/sdb"}};
  EXPECT_EQ(disks.removable_mounts(), expected);
  EXPECT_EQ(removable_drive_for_path(disks, "/media/ana/USB DISK/jobs/a.nc"),
            (DriveInfo{"/media/ana/USB DISK", "USB DISK"}));
  EXPECT_EQ(removable_drive_for_path(disks, "/home/ana/a.nc"), std::nullopt);
}

TEST(Drives, AWholeDiskMountAndAnUndecodableLabelAreRead) {
  base::testing::TempFolder root;
  const fs::path proc = root.path() / "proc", sys = root.path() / "sys", dev = root.path() / "dev";
  fs::create_directories(proc / "self");
  fs::create_directories(sys / "devices" / "sdc");
  fs::create_directories(sys / "class" / "block");
  fs::create_directories(sys / "block");
  fs::create_directories(dev / "disk" / "by-label");
  std::ofstream(sys / "devices" / "sdc" / "removable") << "1\n";
  fs::create_directory_symlink("../../devices/sdc", sys / "class" / "block" / "sdc");
  fs::create_directory_symlink("../devices/sdc", sys / "block" / "sdc");
  // The link's name holds the escapes as plain characters, a backslash followed by xff and by x09.
  // Reading the label turns them into the byte 0xff, shown as U+FFFD, and a tab. The link's target
  // is not created, so the label has to come from the link alone.
  fs::create_symlink("../../sdc", dev / "disk" / "by-label" / "CNC\\xff\\x09");
  // mountinfo writes a tab in a path as the octal escape \011, so the first mount point reads as
  // CNC, tab, X. The second line names sdd, which has no entry under sys, and is left out of the
  // result.
  std::ofstream(proc / "self" / "mountinfo")
      << "90 26 8:32 / /media/u/CNC\\011X rw - vfat /dev/sdc rw\n"
         "91 26 8:48 / /media/u/GONE rw - vfat /dev/sdd rw\n";
  SystemDiskList disks(proc, sys, dev);
  const std::vector<RemovableMount> expected = {{"/media/u/CNC\tX", "CNC\uFFFD\t", "/dev/sdc", "/dev/sdc"}};
  EXPECT_EQ(disks.removable_mounts(), expected);
}

TEST(Drives, AnUndecodableMountPointIsAnsweredLossyAndNotFoundWhenSentBack) {
  FixedDiskList disks({stick("/media/u/\xff")});
  const auto drive = removable_drive_for_path(disks, "/media/u/\xff/a.nc");
  ASSERT_TRUE(drive);
  const std::string answer = forms::write_answer(*drive);
  EXPECT_NE(answer.find("/media/u/\uFFFD"), std::string::npos) << answer;

  // The answer's text holds U+FFFD where the mount point has the byte 0xff. Sent back, it equals
  // no listed mount point, so the eject must end before the runner is called; the count shows
  // that.
  int started = 0;
  EjectSystem system;
  system.disks = &disks;
  system.run = [&](std::span<const std::string>) -> expected<ChildRun, base::Error> {
    ++started;
    return ChildRun{};
  };
  const auto result = eject_drive_on("/media/u/\uFFFD", system);
  EXPECT_EQ(error_of(result), (AppError{"That drive isn't connected anymore.", ErrorKind::NotFound}));
  EXPECT_EQ(started, 0);
}

// A runner that records what it was asked to start and gives the planned
// endings in turn; the disk list and the clock answer as the eject goes on.
struct FakeEject {
  FixedDiskList disks{{stick("/media/u/USB")}};
  std::vector<std::vector<std::string>> started;
  std::vector<expected<ChildRun, base::Error>> endings;
  // When true, a power-off that ends with code 0 empties the disk list; the unmount before it
  // leaves the list as it is. False keeps the mount listed, so the wait runs to its limit.
  bool unmount_removes_mount = true;
  std::chrono::steady_clock::time_point clock{};
  int sleeps = 0;

  // The result points back into this object through the disk list and the lambdas, so the
  // FakeEject must outlive it. The default proc_root does not exist, so no program is found
  // holding the drive.
  EjectSystem system(fs::path proc_root = "/nonexistent") {
    EjectSystem s;
    s.disks = &disks;
    s.run = [this](std::span<const std::string> argv) -> expected<ChildRun, base::Error> {
      started.emplace_back(argv.begin(), argv.end());
      // The program just recorded is the last in started, hence the minus one: the first start
      // takes endings[0]. One start more than planned makes at() throw, which fails the test.
      auto ending = endings.at(started.size() - 1);
      if (ending && ending->end.code == 0 && unmount_removes_mount && argv[1] == "power-off") disks.mounts.clear();
      return ending;
    };
    s.now = [this] { return clock; };
    s.sleep = [this](std::chrono::milliseconds d) {
      ++sleeps;
      clock += d;
    };
    s.proc_root = std::move(proc_root);
    return s;
  }
};

ChildRun ended(int code, std::string error_output = {}) { return {{false, code}, std::move(error_output)}; }

TEST(Drives, EjectUnmountsPowersOffAndWaitsForTheMountToGo) {
  testing::LogCapture log;
  ASSERT_TRUE(log.running());
  FakeEject fake;
  fake.endings = {ended(0), ended(0)};
  EXPECT_TRUE(eject_drive_on("/media/u/USB", fake.system()));
  const std::vector<std::vector<std::string>> expected = {{"udisksctl", "unmount", "-b", "/dev/sdb1"},
                                                          {"udisksctl", "power-off", "-b", "/dev/sdb"}};
  EXPECT_EQ(fake.started, expected);
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO torvane_app::drive: ejected drive root=/media/u/USB"), 1)
      << ::testing::PrintToString(lines);
}

TEST(Drives, AMountStillListedAfterTheWaitLimitIsStillConnected) {
  FakeEject fake;
  fake.endings = {ended(0), ended(0)};
  fake.unmount_removes_mount = false;
  EXPECT_EQ(error_of(eject_drive_on("/media/u/USB", fake.system())),
            (AppError{"USB DISK is still connected. Close any window or program using it and try again, "
                      "or remove it from the system tray.",
                      ErrorKind::Io}));
  // Both programs end with code 0, yet success is judged by the mount leaving the list. It stays,
  // so the eject sleeps until the fake clock reaches its limit, 40 times, and then reports the
  // drive as still connected.
  EXPECT_EQ(fake.sleeps, 40);
}

TEST(Drives, ABusyDriveNamesTheProgramHoldingIt) {
  base::testing::TempFolder proc;
  // Process 77 has a file open outside the mount and must not be named. Process 4242 has one under
  // /media/u/USB, and the last part of its exe link, viewer, becomes the name in the message. The
  // entry self is no process number and has no fd folder.
  fs::create_directories(proc.path() / "77" / "fd");
  fs::create_symlink("/home/u/notes.txt", proc.path() / "77" / "fd" / "3");
  fs::create_symlink("/usr/bin/editor", proc.path() / "77" / "exe");
  fs::create_directories(proc.path() / "4242" / "fd");
  fs::create_symlink("/media/u/USB/jobs/a.nc", proc.path() / "4242" / "fd" / "5");
  fs::create_symlink("/usr/bin/viewer", proc.path() / "4242" / "exe");
  fs::create_directories(proc.path() / "self");

  testing::LogCapture log;
  FakeEject fake;
  fake.endings = {ended(1, "Error unmounting /dev/sdb1: GDBus.Error:org.freedesktop.UDisks2.Error.DeviceBusy: "
                           "Error unmounting /dev/sdb1: target is busy\n")};
  EXPECT_EQ(error_of(eject_drive_on("/media/u/USB", fake.system(proc.path()))),
            (AppError{"Torvane couldn't eject USB DISK because viewer is using it. Close it, then try again.",
                      ErrorKind::Io}));
  EXPECT_EQ(fake.started.size(), 1u);
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("WARN torvane_app::drive: eject failed: Error unmounting") && l.ends_with("root=/media/u/USB");
  })) << ::testing::PrintToString(lines);
}

TEST(Drives, OtherFailuresGiveTheCouldNotEjectMessage) {
  const AppError could_not{"Torvane couldn't eject USB DISK. Close any window or program using it, then try again.",
                           ErrorKind::Io};
  struct Case {
    const char* what;
    std::vector<expected<ChildRun, base::Error>> endings;
  };
  // The message is the same whichever step fails. The busy case differs from the test above by its
  // missing proc folder: with no holder to name, the general text is used. The power-off case
  // needs two endings, because the unmount before it succeeds.
  const std::vector<Case> cases = {
      {"udisks cannot start", {unexpected(base::Error{"No such file or directory"})}},
      {"udisks does not know the device", {ended(1, "Error looking up object for device /dev/sdb1\n")}},
      {"busy, no holder found", {ended(1, "target is busy")}},
      {"power-off fails", {ended(0), ended(1, "Error powering off drive")}},
      {"killed", {ChildRun{{true, 9}, {}}}},
  };
  for (const auto& c : cases) {
    FakeEject fake;
    fake.endings = c.endings;
    EXPECT_EQ(error_of(eject_drive_on("/media/u/USB", fake.system())), could_not) << c.what;
  }
}

TEST(Drives, ARootThatIsNotAListedMountPointStartsNothing) {
  // The root must equal a listed mount point as text. Even /media/u/USB/ is refused, although
  // mount_holds_path accepts a trailing slash, and so are a parent folder, a device name and a
  // mount point with more text behind it.
  for (const char* root : {"/media/u/USB; rm -rf ~", "/media/u/USB/", "/media/u", "/dev/sdb1"}) {
    FakeEject fake;
    EXPECT_EQ(error_of(eject_drive_on(root, fake.system())),
              (AppError{"That drive isn't connected anymore.", ErrorKind::NotFound}))
        << root;
    EXPECT_TRUE(fake.started.empty()) << root;
  }
}

TEST(Drives, TheRealRunnerCollectsTheErrorOutputAndTheEnding) {
  // The arguments start after the program name, which is passed separately. The script writes to
  // both outputs, so the check below shows that standard output stays out of error_output.
  const std::vector<std::string> args = {"-c", "echo to-stdout; printf 'target is busy' >&2; exit 32"};
  const auto run = run_child_collecting_errors("/bin/sh", args);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->end, (ChildEnd{false, 32}));
  EXPECT_EQ(run->error_output, "target is busy");
  EXPECT_FALSE(run_child_collecting_errors("torvane-no-such-program", {}));
}

}  // namespace
}  // namespace torvane::app
