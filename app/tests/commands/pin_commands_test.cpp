/*
 * Runs the admin PIN commands and checks that the state's flags, has_pin and admin_unlocked, agree
 * with the PIN stored in the data folder. The tests call the commands directly and read the state
 * between calls; one replaces the clock to test waiting, and another runs two commands at once on
 * threads. The remaining tests send a page error through the dispatcher and compare its log line,
 * and check what the bootstrap answer holds at a first start and with a PIN set.
 */
#include "app/commands/pin_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/commands/app_bodies.hpp"
#include "app/services/bootstrap.hpp"
#include "app/dispatch.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/sync/admin_pin.hpp"
#include "core/machine/machine_library.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;

forms::SecretText secret(const char* text) { return forms::SecretText{text}; }

struct PinBench {
  base::testing::TempFolder data;
  std::shared_ptr<AppState> state = load_app_state(data.path(), data.path() / "logs");
  AppInner& inner() { return state->inner.value; }  // only while no body runs
};

// Unlocking after too many wrong PINs waits, also in a program started anew
// on the same data folder; the wait is read on the state's clock.
TEST(PinCommands, WrongPinsAreSlowedAcrossARestart) {
  PinBench bench;
  // A fixed time instead of the real one, so the seconds in the message can be checked exactly.
  // The clocks below capture it by reference, so adding to it moves them all.
  std::chrono::system_clock::time_point now{std::chrono::hours(24 * 20000)};
  bench.inner().clock = [&] { return now; };
  ASSERT_TRUE(set_pin(*bench.state, secret("1234")));
  lock(*bench.state);
  // value_or(true) turns an error into true, so the check fails both when the PIN is accepted and
  // when an attempt is already refused. The first five wrong PINs must each be answered with a
  // plain false.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(unlock(*bench.state, secret("0000")).value_or(true), false) << i;

  auto restarted = load_app_state(bench.data.path(), bench.data.path() / "logs");
  // The new state's clock runs 10 seconds ahead of the last wrong PIN. With 20 seconds left the
  // whole wait is 30, and it holds back the right PIN too.
  restarted->inner.value.clock = [&] { return now + std::chrono::seconds(10); };
  auto refused = unlock(*restarted, secret("1234"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Too many wrong PINs. Try again in 20 seconds.");
  EXPECT_FALSE(restarted->inner.value.admin_unlocked);
  // The restarted clock now reads 40 seconds after the last wrong PIN, past the 30 second wait.
  now += std::chrono::seconds(30);
  EXPECT_EQ(unlock(*restarted, secret("1234")).value_or(false), true);
  EXPECT_TRUE(restarted->inner.value.admin_unlocked);
}

TEST(PinCommands, StateAfterEachStep) {
  PinBench bench;
  // One row of the table. Each step starts from the state the previous one left, so rows cannot be
  // moved or removed without checking those after them.
  struct Step {
    const char* what;
    std::function<expected<bool, AppError>(AppState&)> run;
    std::optional<bool> answer;        // none: the step fails
    const char* error;                 // when it fails
    bool unlocked;
    bool has_pin;
  };
  // Lets commands that return nothing share the table: success becomes true and an error is passed
  // on unchanged.
  auto as_bool = [](expected<void, AppError> r) -> expected<bool, AppError> {
    if (!r) return unexpected(r.error());
    return true;
  };
  // Without a PIN, unlock answers true but leaves admin_unlocked false. A malformed new PIN is
  // reported before a wrong current one, as the row with both mistakes shows. A malformed PIN
  // given as the current one simply counts as wrong.
  const Step steps[] = {
      {"unlock, no PIN set, empty text", [](AppState& s) { return unlock(s, secret("")); }, true, "", false, false},
      {"set a malformed PIN", [&](AppState& s) { return as_bool(set_pin(s, secret("12a4"))); }, std::nullopt,
       "Use 4 to 8 digits for the PIN.", false, false},
      {"set", [&](AppState& s) { return as_bool(set_pin(s, secret("1234"))); }, true, "", true, true},
      {"set again", [&](AppState& s) { return as_bool(set_pin(s, secret("5678"))); }, std::nullopt,
       "An admin PIN is already set. Change it in Settings > Security.", true, true},
      {"lock", [](AppState& s) -> expected<bool, AppError> { lock(s); return true; }, true, "", false, true},
      {"change while locked", [&](AppState& s) { return as_bool(change_pin(s, secret("1234"), secret("5678"))); },
       std::nullopt, "Admin mode is locked. Unlock it with the admin PIN first.", false, true},
      {"unlock wrong", [](AppState& s) { return unlock(s, secret("9999")); }, false, "", false, true},
      {"unlock with two digits", [](AppState& s) { return unlock(s, secret("12")); }, false, "", false, true},
      {"unlock right", [](AppState& s) { return unlock(s, secret("1234")); }, true, "", true, true},
      {"change to a malformed PIN, current wrong",
       [&](AppState& s) { return as_bool(change_pin(s, secret("0000"), secret("12"))); }, std::nullopt,
       "Use 4 to 8 digits for the PIN.", true, true},
      {"change with a wrong current", [&](AppState& s) { return as_bool(change_pin(s, secret("0000"), secret("5678"))); },
       std::nullopt, "The current PIN is wrong.", true, true},
      {"change", [&](AppState& s) { return as_bool(change_pin(s, secret("1234"), secret("5678"))); }, true, "", true,
       true},
      {"remove with a wrong current", [&](AppState& s) { return as_bool(remove_pin(s, secret("1234"))); },
       std::nullopt, "The current PIN is wrong.", true, true},
      {"remove with a malformed current", [&](AppState& s) { return as_bool(remove_pin(s, secret("5"))); },
       std::nullopt, "The current PIN is wrong.", true, true},
      {"remove", [&](AppState& s) { return as_bool(remove_pin(s, secret("5678"))); }, true, "", true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto got = step.run(*bench.state);
    if (step.answer) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *step.answer);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, step.error);
      // The expected kind follows from the text: only the message for locked admin mode starts
      // with "Admin mode", and the other failures are Invalid.
      EXPECT_EQ(got.error().kind, std::string_view(step.error).starts_with("Admin mode") ? ErrorKind::Locked
                                                                                       : ErrorKind::Invalid);
    }
    EXPECT_EQ(bench.inner().admin_unlocked, step.unlocked);
    EXPECT_EQ(bench.inner().has_pin, step.has_pin);
    // Reads the data folder itself, so a flag changed without its file, or the reverse, is
    // noticed.
    EXPECT_EQ(core::admin_pin_is_set(bench.data.path()), step.has_pin);
  }
}

TEST(PinCommands, UnlockAfterAdminJsonWasDeletedIsNoPinSet) {
  PinBench bench;
  ASSERT_TRUE(set_pin(*bench.state, secret("1234")));
  // Removed behind the state's back: has_pin is still true in memory, so the answer has to come
  // from the file.
  fs::remove(bench.data.path() / "admin.json");
  auto got = unlock(*bench.state, secret("1234"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), (AppError{"No admin PIN is set.", ErrorKind::Invalid}));
}

// Released between its check and its file work, change_pin could let a
// remove_pin leave has_pin false with a PIN stored.
TEST(PinCommands, ChangeAndRemoveOnTwoThreadsKeepHasPinInStepWithTheFile) {
  PinBench bench;
  // How the two threads interleave differs from run to run, so several rounds give a bad order
  // more chances to appear.
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The remover may have won the last round; then a PIN has to be set again.
    if (!bench.inner().has_pin) {
      ASSERT_TRUE(set_pin(*bench.state, secret("1234")));
    }
    // Both commands need admin mode. It is set before the threads start, so nothing else uses the
    // state at that moment.
    bench.inner().admin_unlocked = true;
    // Changes the PIN to the same digits, so the remover's PIN stays right in either order. The
    // results are ignored because the change may fail once the PIN is gone.
    std::jthread changer([&] { (void)change_pin(*bench.state, secret("1234"), secret("1234")); });
    std::jthread remover([&] { (void)remove_pin(*bench.state, secret("1234")); });
    // Both threads must have ended before the state is read below without its lock.
    changer.join();
    remover.join();
    EXPECT_EQ(bench.inner().has_pin, core::admin_pin_is_set(bench.data.path()));
  }
}

TEST(ReportUiError, LogsTheFirst2000CodePointsOnOneLineBeforeTheHandlerReturns) {
  AppContext app;
  testing::FakeCalls page;
  std::string message;
  // Each é takes two bytes in UTF-8, so a cut counted in bytes would end too early. Every
  // hundredth character is a line break.
  for (int i = 0; i < 2500; ++i) message += (i % 100 == 99) ? "\n" : "é";
  std::string expected_text;
  // The first 2000 code points are 1980 letters and 20 line breaks, and each break is expected as
  // a backslash and an n, which keeps the log on one line.
  for (int i = 0; i < 2000; ++i) expected_text += (i % 100 == 99) ? "\\n" : "é";
  testing::LogCapture log;
  auto [call, answer] = page.make_call("report_ui_error", nlohmann::json{{"message", message}}.dump());
  ASSERT_TRUE(dispatch_app_command(app, std::move(call)));
  // The deadline is the present moment, so this succeeds only if the answer was already there when
  // the dispatcher returned.
  auto got = answer->wait(std::chrono::steady_clock::now());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "null");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "WARN ui: " + expected_text);
}

TEST(Bootstrap, FirstStartAndTheCommandLineFilesOnEveryCall) {
  PinBench bench;
  bench.state->startup_files = {fs::path("/jobs/a.torvane"), {}};
  // The second call shows that reading the start-up files does not use them up.
  for (int call = 0; call < 2; ++call) {
    const forms::BootstrapInfo info = bootstrap(*bench.state);
    EXPECT_FALSE(info.machine);
    EXPECT_FALSE(info.machine_problem);
    EXPECT_TRUE(info.machines.empty());
    // With no PIN set, admin rights are open even though nobody has unlocked anything.
    EXPECT_TRUE(info.admin);
    EXPECT_FALSE(info.has_pin);
    EXPECT_EQ(info.data_dir, bench.data.path());
    EXPECT_EQ(info.open_path, fs::path("/jobs/a.torvane"));
    EXPECT_TRUE(info.import_paths.empty());
    std::vector<std::string> ids;
    // Templates are expected grouped by process in exactly this order, each group in the library's
    // own order.
    for (auto process : {core::Process::Plasma, core::Process::Laser, core::Process::Mill, core::Process::Waterjet})
      for (const auto& p : core::builtin_profiles_for_process(process)) ids.push_back(p.id);
    std::vector<std::string> got;
    for (const auto& t : info.templates) got.push_back(t.id);
    EXPECT_EQ(got, ids);
    // Without this, two empty lists would also count as equal.
    EXPECT_FALSE(ids.empty());
  }
  ASSERT_TRUE(set_pin(*bench.state, secret("1234")));
  lock(*bench.state);
  const auto locked = bootstrap(*bench.state);
  EXPECT_TRUE(locked.has_pin);
  EXPECT_FALSE(locked.admin);
  bench.inner().confirmed_role = Role::member;
  EXPECT_FALSE(bootstrap(*bench.state).admin);
}

TEST(Bootstrap, TheAnswerHoldsItsFourteenKeysInOrder) {
  PinBench bench;
  const auto text = forms::write_answer(bootstrap(*bench.state));
  // The ordered variant keeps the keys as they were written; the default json type sorts them,
  // which would hide a wrong order.
  const auto value = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, v] : value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "computer_name", "data_dir", "has_pin", "admin", "machine",
                                            "machine_problem", "machines", "templates", "presets", "recent",
                                            "recovery", "open_path", "import_paths"}));
  EXPECT_TRUE(value["computer_name"].is_string());
  // A machine that is not set up is written as null; its key is not left out.
  EXPECT_TRUE(value["machine"].is_null());
  EXPECT_EQ(value["presets"], nlohmann::ordered_json::parse(R"({"presets":[],"problems":[]})"));
}

}  // namespace
}  // namespace torvane::app
