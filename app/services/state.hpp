// The one state of the running program: the folders, the start-up files, the
// nester's shared flags and progress slot, and behind one lock everything the
// commands read and change; the admin-lock rule; and the context the shell
// keeps for the commands (state, handed-over files, log slot, shell port).
//
// No body lets an exception out while it holds a lock, so no lock is ever
// left broken by a failed holder: the broken-lock cases need no handling.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.hpp"
#include "app/services/log.hpp"
#include "app/services/runtime.hpp"
#include "app/shell_port.hpp"
#include "app/services/startup_files.hpp"
#include "base/expected.hpp"
#include "base/folder_lock.hpp"
#include "base/locked_shared.hpp"
#include "base/uuid.hpp"
#include "cam/plan/offcuts.hpp"
#include "core/stock/costs.hpp"
#include "core/files/data_file.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "geometry/part.hpp"
#include "nest/place/collide.hpp"
#include "post/gcode_check.hpp"

namespace torvane::app {

// A company account's role. Only a role the native side confirmed with the
// hosted service is kept, and only `admin` lifts the admin lock.
enum class Role : std::uint8_t {
  admin,
  member,
};

// The newest progress of the running arrange.
struct ArrangeProgress {
  std::uint32_t placed = 0;
  std::uint32_t total = 0;
  double utilization = 0.0;
  double elapsed_s = 0.0;
};

struct ArrangeProgressSlot {
  std::mutex mutex;
  std::optional<ArrangeProgress> progress;
};

// The program of one sheet of the last generate: the router limits its
// safety check is run again with, the program, its file name and the pieces
// it cuts off the sheet (the offcuts when they were asked for, then the rest).
struct GeneratedSheet {
  std::optional<post::MillLimits> check_limits;
  std::string gcode;
  std::string file_name;
  std::vector<cam::OffcutPiece> pieces;
};

// The layout check_layout checked last, with what it derived from it.
struct CheckedLayout {
  std::vector<geometry::Instance> instances;
  nest::LayoutCheckContext context;
};

// Prepared overlap-test shapes kept between layout checks.
using ShapeCache = nest::OverlapShapeCache;

// An import that waits for the user's choice of units.
struct PendingImport {
  std::string file_name;
  std::string contents;
};

// Everything behind the state's one lock.
struct AppInner {
  std::optional<core::MachineProfile> machine;          // the machine in use
  std::vector<core::MachineProfile> machines;           // the other saved machines, sorted
  std::vector<core::ProcessPreset> presets;
  std::vector<core::SettingsFileError> preset_problems;  // one per skipped preset file
  core::CostRates costs;
  std::vector<std::optional<GeneratedSheet>> generated;  // one per sheet of the last generate
  std::optional<std::string> machine_problem;            // why machine.json could not be used
  std::optional<std::string> costs_problem;              // why costs.json could not be read
  std::optional<CheckedLayout> checked_layout;
  std::map<base::Uuid, geometry::Part> parts;  // the parts opened in this run
  ShapeCache shape_cache;
  std::map<std::string, PendingImport> pending_imports;  // by pending id
  bool admin_unlocked = false;
  bool has_pin = false;
  // The role the hosted service confirmed; it counts until confirmed_until
  // on `clock` (the token's expiry, at most an hour after the check).
  std::optional<Role> confirmed_role;
  std::chrono::system_clock::time_point confirmed_until{};
  // Counts set_account calls: a confirmation is kept only for the newest.
  std::uint64_t account_generation = 0;
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
};

struct AppState {
  std::filesystem::path data_dir;
  std::filesystem::path log_dir;
  StartupFiles startup_files;
  // Changed only by exchange with sequentially consistent order.
  std::shared_ptr<std::atomic<bool>> arrange_cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> arrange_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ArrangeProgressSlot> arrange_progress = std::make_shared<ArrangeProgressSlot>();

  struct Inner {
    std::mutex mutex;
    AppInner value;
  } inner;
};

// The state's lock, held while it lives, and the state behind it. A body
// takes it once and never a second time while it holds it.
class LockedInner {
 public:
  explicit LockedInner(AppState& state) : lock_(state.inner.mutex), inner_(state.inner.value) {}
  AppInner& operator*() const { return inner_; }
  AppInner* operator->() const { return &inner_; }

 private:
  std::unique_lock<std::mutex> lock_;
  AppInner& inner_;
};

inline LockedInner lock_inner(AppState& state) { return LockedInner(state); }

// The room kept around outlines already cut from a piece: the machine in
// use's recut clearance, half an inch (12.7 mm) when no machine is in use.
double recut_clearance_mm(const AppInner& inner);

// Reads the data folder into a new state; never fails: what cannot be read is
// kept as a problem text or logged (target "torvane_app::state").
std::shared_ptr<AppState> load_app_state(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& log_dir);

// The confirmed role while it has not expired on the state's clock.
std::optional<Role> current_role(const AppInner& inner);

// Fails Locked "Admin mode is locked. Unlock it with the admin PIN first."
// exactly when a PIN is set, admin mode is not unlocked and no confirmed
// admin role is current.
expected<void, AppError> check_admin_lock(const AppInner& inner);
// The page's admin flag: whether check_admin_lock passes.
bool admin_mode_open(const AppInner& inner);

// The machine set-up check: the machine in use, or Invalid "The machine isn't
// set up yet. An admin needs to finish setup first." when there is none.
expected<const core::MachineProfile*, AppError> check_machine_set_up(const AppInner& inner);

// A command whose body calls check_admin_lock first, with the lock held.
struct GuardedCommand {
  std::string_view name;
  // use_company_machine checks it only while a machine is in use.
  bool only_while_machine_in_use = false;
};
std::span<const GuardedCommand> guarded_commands();

// Holds the nester's running flag; releasing it (on every path) lets the next
// arrange or stock search start.
class ArrangeBusyGuard {
 public:
  explicit ArrangeBusyGuard(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
  ArrangeBusyGuard(ArrangeBusyGuard&& other) noexcept = default;
  ArrangeBusyGuard& operator=(ArrangeBusyGuard&&) = delete;
  ArrangeBusyGuard(const ArrangeBusyGuard&) = delete;
  ~ArrangeBusyGuard() {
    if (running_) running_->exchange(false, std::memory_order_seq_cst);
  }

 private:
  std::shared_ptr<std::atomic<bool>> running_;
};

// Takes the running flag (Busy "Arrange is already running." when it is
// taken), clears the cancel flag and empties the progress slot.
expected<ArrangeBusyGuard, AppError> arrange_busy_guard(AppState& state);

// What the shell keeps for the commands. The state is set once, by the
// start-up step, before any call of the page can arrive.
struct AppContext {
  // Held for the program's life; first, so it is let go last.
  std::optional<base::FolderLock> data_lock;
  base::LockedShared<AppState> state;
  HandedOver handed;
  LogSlot log_slot;
  ShellPort* shell = nullptr;
  Runtime runtime;

  std::shared_ptr<AppState> app_state() const { return state.load(); }
};

}  // namespace torvane::app
