/*
 * Drives load_app_state against throw-away data folders and checks what the loaded state then
 * allows. Some tests write broken JSON first, so that problems show up as fields of the inner
 * state or as log lines instead of stopping the load. The admin tests set the lock's inputs by
 * hand and compare check_admin_lock with admin_mode_open. The arrange test takes and drops the
 * busy guard on one state, where the running flag, the cancel flag and the progress are shared
 * between runs.
 */
#include "app/services/state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "app/commands/app_bodies.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using base::testing::TempFolder;
using testing::LogCapture;

// Parent folders are made first, so a file such as machines/broken.json can be written into an
// empty data folder. The stream is a temporary that closes at the end of its statement, so the
// text is on disk before the load reads it.
void write_text(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(LoadAppState, AnEmptyDataFolderGivesAnOpenStateWithDefaultRatesAndNoProblems) {
  TempFolder data;
  auto state = load_app_state(data.path(), data.path() / "logs");
  const AppInner& inner = state->inner.value;
  EXPECT_FALSE(inner.machine);
  EXPECT_FALSE(inner.machine_problem);
  EXPECT_TRUE(inner.machines.empty());
  EXPECT_TRUE(inner.presets.empty());
  EXPECT_TRUE(inner.preset_problems.empty());
  EXPECT_EQ(inner.costs, core::default_cost_rates());
  EXPECT_FALSE(inner.costs_problem);
  EXPECT_FALSE(inner.has_pin);
  EXPECT_TRUE(admin_mode_open(inner));
  EXPECT_FALSE(*state->arrange_cancel);
  EXPECT_FALSE(*state->arrange_running);
  EXPECT_FALSE(state->arrange_progress->progress);
  EXPECT_EQ(state->startup_files, StartupFiles{});
}

TEST(LoadAppState, ABrokenMachineFileBecomesTheMachineProblemAndTheRestStillLoads) {
  TempFolder data;
  write_text(data.path() / "machine.json", "{ not json");
  // Both files are broken in the same load, which shows that the first failure doesn't hide the
  // second.
  write_text(data.path() / "costs.json", "[1, 2");
  auto state = load_app_state(data.path(), data.path() / "logs");
  const AppInner& inner = state->inner.value;
  EXPECT_FALSE(inner.machine);
  ASSERT_TRUE(inner.machine_problem);
  EXPECT_TRUE(inner.machine_problem->starts_with("machine.json ")) << *inner.machine_problem;
  ASSERT_TRUE(inner.costs_problem);
  EXPECT_TRUE(inner.costs_problem->starts_with("costs.json ")) << *inner.costs_problem;
  EXPECT_EQ(inner.costs, core::default_cost_rates());
}

TEST(LoadAppState, AnUnreadableSavedMachineIsSkippedWithOneWarning) {
  TempFolder data;
  write_text(data.path() / "machines" / "broken.json", "{");
  // The capture has to run before the load, because the skipped file is reported only as a log
  // line while the state is being built.
  LogCapture log;
  ASSERT_TRUE(log.running());
  auto state = load_app_state(data.path(), data.path() / "logs");
  EXPECT_TRUE(state->inner.value.machines.empty());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN torvane_app::state: skipped a machine file problem=\"broken.json "))
      << lines[0];
}

TEST(AdminLock, LockedExactlyWithAPinNotUnlockedAndNoConfirmedAdminRole) {
  const std::optional<Role> roles[] = {std::nullopt, Role::member, Role::admin};
  for (bool has_pin : {false, true})
    for (bool unlocked : {false, true})
      for (auto role : roles) {
        AppInner inner;
        inner.has_pin = has_pin;
        inner.admin_unlocked = unlocked;
        inner.confirmed_role = role;
        // The confirmation ends an hour from now, so an expired role plays no part and the
        // expected value depends on the three loop variables alone.
        inner.confirmed_until = std::chrono::system_clock::now() + std::chrono::hours(1);
        // Of the twelve combinations two are locked: a pin, not unlocked, and either no role or
        // member. With admin the same pin leaves the mode open.
        const bool locked = has_pin && !unlocked && role != Role::admin;
        SCOPED_TRACE(::testing::Message() << "pin " << has_pin << " unlocked " << unlocked << " role "
                                        << (role ? static_cast<int>(*role) : -1));
        auto checked = check_admin_lock(inner);
        EXPECT_EQ(!checked, locked);
        if (!checked) {
          EXPECT_EQ(checked.error(),
                    (AppError{"Admin mode is locked. Unlock it with the admin PIN first.", ErrorKind::Locked}));
        }
        EXPECT_EQ(admin_mode_open(inner), !locked);
      }
}

TEST(AdminLock, LockAppliesTheLockAgainAfterAnUnlock) {
  TempFolder data;
  auto state = load_app_state(data.path(), data.path() / "logs");
  // What lock_inner returns lives only until the end of its statement, so nothing from it is still
  // held when lock works on the same state.
  lock_inner(*state)->has_pin = true;
  lock_inner(*state)->admin_unlocked = true;
  EXPECT_TRUE(check_admin_lock(*lock_inner(*state)));
  lock(*state);
  EXPECT_FALSE(check_admin_lock(*lock_inner(*state)));
  lock(*state);  // already locked: nothing changes
  EXPECT_FALSE(lock_inner(*state)->admin_unlocked);
}

TEST(AdminLock, TheGuardedCommandsAreTheSettingsChangersOnce) {
  std::set<std::string_view> names;
  // insert gives false in second for a name already in the set, so a command listed twice fails
  // here by name instead of only lowering the count below.
  for (const auto& g : guarded_commands()) EXPECT_TRUE(names.insert(g.name).second) << g.name;
  EXPECT_EQ(names.size(), 19u);
  for (auto n : {"set_pin", "save_costs", "test_folder", "export_post", "read_post_file", "share_machine"})
    EXPECT_TRUE(names.contains(n)) << n;
  // unlock has to stay out of the list: if it needed an open lock, a locked program could not be
  // unlocked.
  for (auto n : {"unlock", "lock", "switch_machine", "get_costs"}) EXPECT_FALSE(names.contains(n)) << n;
}

TEST(ArrangeBusyGuard, ASecondRunIsBusyAndTheNextRunAfterAReleaseStartsUncancelled) {
  TempFolder data;
  auto state = load_app_state(data.path(), data.path() / "logs");
  // Progress left over from an earlier run is put in place, so the empty value after the guard is
  // taken proves that taking it clears the old numbers.
  state->arrange_progress->progress = ArrangeProgress{3, 9, 0.5, 1.0};
  {
    auto first = arrange_busy_guard(*state);
    ASSERT_TRUE(first);
    EXPECT_FALSE(state->arrange_progress->progress);
    auto second = arrange_busy_guard(*state);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), (AppError{"Arrange is already running.", ErrorKind::Busy}));
    // The cancel flag is left set when this run ends. The next guard has to clear it, or the new
    // run would stop as soon as it looked at the flag.
    cancel_arrange(*state);
  }
  EXPECT_FALSE(*state->arrange_running);
  // A run that ends by an exception still releases the flag.
  try {
    auto run = arrange_busy_guard(*state);
    ASSERT_TRUE(run);
    EXPECT_FALSE(*state->arrange_cancel);
    cancel_arrange(*state);
    throw std::runtime_error("stopped");
  } catch (const std::runtime_error&) {
  }
  // Unwinding destroyed the guard of the run that threw before the catch block was entered, so the
  // flag is free again. That run was cancelled too, so the reset is checked a second time.
  auto next = arrange_busy_guard(*state);
  ASSERT_TRUE(next);
  EXPECT_FALSE(*state->arrange_cancel);
}

}  // namespace
}  // namespace torvane::app
