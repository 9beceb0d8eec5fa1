/*
 * Sends calls from a fake page through dispatch_call, using one-row command tables defined here,
 * and compares the answers. One body echoes its arguments to show how each was read, the other
 * sends progress messages before it returns. The parameter list is also checked on its own,
 * without a call.
 */
#include "app/wrapper.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <fstream>

#include "app/dispatch.hpp"
#include "app/tests/fake_shell.hpp"
#include "base/numbers.hpp"

namespace torvane::app {
namespace {

using testing::answer_of;
using testing::FakeCalls;

// Echoes what the wrapper read, so that each value's reading shows.
std::string echo_arguments(base::Uuid pending_id, std::uint64_t count, std::uint32_t limit, double scale,
                           std::optional<std::string> note) {
  return fmt::format("{} {} {} {} {}", base::uuid_text(pending_id), count, limit, base::float_text(scale),
                     note.value_or("none"));
}

// Values reach the body by position, so the entries must follow the order of its parameters. The
// final true makes note optional, which is why the body takes a std::optional.
constexpr std::array<CommandRow, 1> echo_rows = {
    command_row<&echo_arguments, Arg<"pending_id", base::Uuid>, Arg<"count", std::uint64_t>,
                Arg<"limit", std::uint32_t>, Arg<"scale", double>, Arg<"note", std::string, true>>("probe",
                                                                                                    Runs::task),
};

TEST(Wrapper, ReadsTheArgumentsInOrderAndStopsAtTheFirstItCannotRead) {
  std::ifstream in(TORVANE_TEST_DATA "/wrapper_cases.json");
  const auto cases = nlohmann::json::parse(in);
  // An empty case file would otherwise pass without checking anything.
  ASSERT_GT(cases.size(), 0u);
  AppContext app;
  FakeCalls page;
  auto handler = [&app](shell::Call call) { return dispatch_call(echo_rows, app, std::move(call)); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c["case"].get<std::string>());
    // args_text is sent as it stands, so a case can hold text that is not valid JSON; args is
    // written out from parsed JSON.
    const std::string args = c.contains("args_text") ? c["args_text"].get<std::string>() : c["args"].dump();
    auto answer = answer_of(page.send(handler, "probe", args));
    ASSERT_TRUE(answer);
    if (c.contains("answer")) {
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, c["answer"].get<std::string>());
      continue;
    }
    EXPECT_EQ(answer->status, 400);
    auto body = nlohmann::json::parse(answer->body);
    // An argument that cannot be read is rejected with a JSON string, unlike a body's AppError,
    // which is an object with kind and message.
    ASSERT_TRUE(body.is_string()) << answer->body;
    if (c.contains("reject"))
      EXPECT_EQ(body.get<std::string>(), c["reject"].get<std::string>());
    else
      EXPECT_TRUE(body.get<std::string>().starts_with(c["reject_prefix"].get<std::string>()))
          << body.get<std::string>();
  }
}

TEST(Wrapper, TheParameterListIsDescribedInOrderWithInjectedValuesFirst) {
  const auto params = describe_params<GivenState, Arg<"paths", std::vector<std::filesystem::path>>,
                                      Arg<"base", std::string, true>, Arg<"on_progress", shell::Channel>>();
  // The fields are key, form, optional and injected; an injected value has no form, because the
  // page does not send it.
  const std::vector<WrapperParam> want = {{"state", "", false, true},
                                          {"paths", "list of path", false, false},
                                          {"base", "text", true, false},
                                          {"on_progress", "channel", false, false}};
  EXPECT_EQ(params, want);
}

// A body that sends two progress messages through the page's channel.
std::nullptr_t send_progress(shell::Channel on_progress) {
  (void)on_progress.send(R"({"placed":1})");
  (void)on_progress.send(R"({"placed":2})");
  return nullptr;
}

constexpr std::array<CommandRow, 1> progress_rows = {
    command_row<&send_progress, Arg<"on_progress", shell::Channel>>("progress", Runs::task),
};

TEST(Wrapper, AChannelArgumentSendsIntoThePagesChannelBeforeTheAnswer) {
  AppContext app;
  FakeCalls page;
  auto handler = [&app](shell::Call call) { return dispatch_call(progress_rows, app, std::move(call)); };
  // The page sends only the channel's id, here 7, and the wrapper turns it into the channel that
  // the body receives.
  auto answer = answer_of(page.send(handler, "progress", R"({"on_progress":7})"));
  ASSERT_TRUE(answer);
  // The body returns nullptr, which is answered as the JSON text null.
  EXPECT_EQ(answer->body, "null");
  auto events = page.events->wait_after(0, std::chrono::steady_clock::now());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "channel");
  EXPECT_EQ(events[0].data, R"({"channel":7,"message":{"placed":1}})");
  // The answer carries the id of the last event before it, so a value at or past the second
  // message shows that both were sent first.
  EXPECT_GE(answer->last_event, events[1].id);
}

}  // namespace
}  // namespace torvane::app
