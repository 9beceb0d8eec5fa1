/*
 * Checks how a named call from the page becomes one answer with a status and a JSON body. Tests of
 * the app's real commands go through dispatch_app_command; tests of threads, errors and odd values
 * go through dispatch_call with a small table of probe bodies. FakeCalls makes the call and keeps
 * its answer state, which the test reads afterwards. A handler that returns false has not taken
 * the call, and FakeCalls::send then writes the 500 answer itself. Work on the command workers may
 * finish after the handler has returned, so tests wait for it through answer_of.
 */
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using base::testing::TempFolder;
using testing::answer_of;
using testing::FakeCalls;

// A context whose state reads an empty data folder.
struct Context {
  // Must stay above app: members are built in this order and destroyed in reverse, so the folder
  // exists while the constructor loads the state and is removed only after app is gone.
  TempFolder data;
  AppContext app;
  Context() { app.state.store(load_app_state(data.path(), data.path() / "logs")); }
  // The handler keeps a pointer to this Context, so the Context has to outlive the handler and
  // must not move while it is in use.
  shell::CommandHandler handler() {
    return [this](shell::Call call) { return dispatch_app_command(app, std::move(call)); };
  }
};

// Guards probe_threads, which several workers write at once while probe_task runs.
std::mutex probe_mutex;
std::set<std::thread::id> probe_threads;

// The set keeps one entry per thread however many calls that thread runs, so its size is the
// number of different threads used. The nullptr result is answered as the text null.
std::nullptr_t probe_task() {
  std::lock_guard lock(probe_mutex);
  probe_threads.insert(std::this_thread::get_id());
  return nullptr;
}

// The temporary from lock_inner lives until the full expression ends, so check_admin_lock reads
// the inner state before it is let go.
expected<void, AppError> probe_locked(AppState& state) { return check_admin_lock(*lock_inner(state)); }

// The byte FF cannot occur in UTF-8, and the dot after it ends the hex escape.
std::vector<std::filesystem::path> probe_broken_path() { return {"/shop/\xFF.dxf"}; }

// GivenState goes with the one body that takes the AppState; the other two take no arguments.
const std::array<CommandRow, 3> probe_rows = {
    command_row<&probe_broken_path>("broken_path", Runs::task),
    command_row<&probe_locked, GivenState>("locked", Runs::task),
    command_row<&probe_task>("probe", Runs::task),
};

TEST(Dispatch, NamesAreMatchedExactlyAndUnknownOnesAreLeftToTheShell) {
  Context context;
  FakeCalls page;
  // Near misses of real names: other case, empty, a longer name and a trailing space. For "lock "
  // the answer keeps the space, giving two spaces before "not found".
  for (std::string name : {"Lock", "LOCK", "", "bootstrapx", "lock "}) {
    auto [call, state] = page.make_call(name, "{}");
    EXPECT_FALSE(dispatch_app_command(context.app, call)) << name;
    auto answer = answer_of(page.send(context.handler(), name, "{}"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->body, "Command " + name + " not found");
  }
}

TEST(Dispatch, LockAndCancelArrangeAreAnsweredBeforeTheHandlerReturns) {
  Context context;
  FakeCalls page;
  auto state = context.app.app_state();
  // Both flags are set first so that admin_unlocked reading false at the end can only come from
  // the lock call.
  lock_inner(*state)->has_pin = true;
  lock_inner(*state)->admin_unlocked = true;
  for (std::string name : {"lock", "cancel_arrange"}) {
    auto [call, answer_state] = page.make_call(name, "{}");
    ASSERT_TRUE(dispatch_app_command(context.app, std::move(call)));
    // The deadline is the present moment, so there is no time to wait: an answer is found only if
    // it was written before the dispatcher returned.
    auto answer = answer_state->wait(std::chrono::steady_clock::now());
    ASSERT_TRUE(answer) << name;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "null");
  }
  EXPECT_FALSE(lock_inner(*state)->admin_unlocked);
  // Cancelling sets its flag even though no arrange is running, and it does not mark one as
  // running.
  EXPECT_TRUE(*state->arrange_cancel);
  EXPECT_FALSE(*state->arrange_running);
}

TEST(Dispatch, BeforeTheStateIsSetTheStateCommandsAreRefusedAndTakeOpenedStillWorks) {
  AppContext app;
  FakeCalls page;
  auto handler = [&app](shell::Call call) { return dispatch_app_command(app, std::move(call)); };
  auto answer = answer_of(page.send(handler, "lock", "{}"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->body, failure_json(state_not_ready_text("lock")));
  // The handed paths live in the AppContext itself, not in the state, so this command can answer
  // while the state is still unset.
  auto opened = answer_of(page.send(handler, "take_opened", "{}"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->body, "[]");
}

TEST(Dispatch, TakeOpenedAnswersTheHandedPathsOnce) {
  Context context;
  FakeCalls page;
  hand_over(context.app.handed, {"/shop/a.dxf", "/shop/job.torvane"});
  auto first = answer_of(page.send(context.handler(), "take_opened", "{}"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, R"(["/shop/a.dxf","/shop/job.torvane"])");
  // The first call emptied the list, so the second gets []. The unknown key extra does not cause a
  // refusal.
  auto second = answer_of(page.send(context.handler(), "take_opened", "{\"extra\":1}"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "[]");
}

TEST(Dispatch, OpenWebsiteRefusesAnUnknownPageBeforeAnythingRuns) {
  Context context;
  FakeCalls page;
  auto answer = answer_of(page.send(context.handler(), "open_website", R"({"page":"home"})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->body,
            "\"invalid args `page` for command `open_website`: unknown variant `home`, expected one of `account`, "
            "`reset`, `terms`, `privacy`, `download`\"");
  auto missing = answer_of(page.send(context.handler(), "open_website", "{}"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->body,
            "\"invalid args `page` for command `open_website`: command open_website missing required key page\"");
}

TEST(Dispatch, DiagnosticsAnswersOneText) {
  Context context;
  FakeCalls page;
  auto answer = answer_of(page.send(context.handler(), "diagnostics", "{}"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  auto text = nlohmann::json::parse(answer->body);
  ASSERT_TRUE(text.is_string());
  EXPECT_NE(text.get<std::string>().find("Machine: not set up"), std::string::npos);
}

TEST(Dispatch, ArgumentsThatDoNotParseAreRefusedWithTheBareReason) {
  Context context;
  FakeCalls page;
  // A high surrogate with no low one after it is not valid JSON text. The call goes straight to
  // the dispatcher because send would parse the text first and refuse it with its own message.
  auto [call, state] = page.make_call("diagnostics", R"({"x":"\ud800"})");
  ASSERT_TRUE(dispatch_app_command(context.app, std::move(call)));
  auto answer = answer_of(state);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_TRUE(answer->body.starts_with("\"command arguments are not valid JSON: ")) << answer->body;
}

TEST(Dispatch, ThousandTaskCallsFromEightThreadsEachGetTheirOneAnswerOnTheWorkers) {
  Context context;
  FakeCalls page;
  auto handler = [&context](shell::Call call) { return dispatch_call(probe_rows, context.app, std::move(call)); };
  {
    // The inner block releases the mutex before any call is sent; holding it longer would block
    // every probe_task.
    std::lock_guard lock(probe_mutex);
    probe_threads.clear();
  }
  // Sized up front so each caller writes its own elements without a lock and nothing is
  // reallocated under them.
  std::vector<std::shared_ptr<shell::CallState>> calls(1000);
  std::vector<std::thread> callers;
  std::latch go(8);
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&, t] {
      go.arrive_and_wait();
      // Caller t takes every eighth slot: t = 3 fills 3, 11, 19 and so on, 125 slots each, with no
      // slot shared.
      for (int i = t; i < 1000; i += 8) calls[i] = page.send(handler, "probe", "{}");
    });
  std::set<std::thread::id> callers_ids;
  for (auto& c : callers) {
    // The id is read before join, since a joined thread object no longer has one.
    callers_ids.insert(c.get_id());
    c.join();
  }
  for (const auto& call : calls) {
    auto answer = answer_of(call);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "null");
  }
  std::lock_guard lock(probe_mutex);
  // Not an equality, because a fast worker may leave others with nothing to do.
  EXPECT_LE(probe_threads.size(), context.app.runtime.command_workers());
  for (auto id : probe_threads) EXPECT_FALSE(callers_ids.contains(id));
  EXPECT_FALSE(probe_threads.contains(std::this_thread::get_id()));
}

TEST(Dispatch, ABodysAppErrorIsAnsweredAsKindAndMessage) {
  Context context;
  // With a PIN set and admin mode not unlocked, check_admin_lock returns its error, which
  // probe_locked passes on.
  lock_inner(*context.app.app_state())->has_pin = true;
  FakeCalls page;
  auto handler = [&context](shell::Call call) { return dispatch_call(probe_rows, context.app, std::move(call)); };
  auto answer = answer_of(page.send(handler, "locked", "{}"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->body, R"({"kind":"locked","message":"Admin mode is locked. Unlock it with the admin PIN first."})");
}

TEST(Dispatch, APathThatIsNotUtf8IsAnsweredWithAReplacementAndOneWarning) {
  Context context;
  FakeCalls page;
  auto handler = [&context](shell::Call call) { return dispatch_call(probe_rows, context.app, std::move(call)); };
  // Capturing starts before the call so that the warning logged while the answer is written is
  // included.
  testing::LogCapture log;
  auto answer = answer_of(page.send(handler, "broken_path", "{}"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // EF BF BD is U+FFFD in UTF-8: one bad byte becomes one replacement character and the rest of
  // the path is kept.
  EXPECT_EQ(answer->body, "[\"/shop/\xEF\xBF\xBD.dxf\"]");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN ")) << lines[0];
}

}  // namespace
}  // namespace torvane::app
