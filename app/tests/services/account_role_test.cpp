#include "app/services/account_role.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/commands/app_bodies.hpp"
#include "app/commands/sync_commands.hpp"
#include "app/tests/log_capture.hpp"
#include "app/tests/tls_stand_in.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

const base::Uuid shop_company = *base::read_uuid("0b6f3f1e-7a52-4c3e-9a0e-3d1f8c2b5a01");

// A token of the service's form whose payload carries `exp` (seconds).
std::string token_expiring_at(std::int64_t exp) {
  // {"sub":"u1","exp":<exp>} in base64url without padding.
  const std::string payload = "{\"sub\":\"u1\",\"exp\":" + std::to_string(exp) + "}";
  // The URL form of base64 has - and _ as its last two letters where the plain form has + and /.
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char ch : payload) {
    // At most 12 bits are still unwritten here, so it does no harm that older ones shift out of
    // the 32-bit word. The first byte, { or 01111011, gives 011110, the letter e, and leaves 11 to
    // start the next letter.
    bits = (bits << 8) | ch;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 63]);
    }
  }
  // A rest of 2 or 4 bits is filled up with zeros on the right to give one last letter. A payload
  // whose length divides by three leaves no rest.
  if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 63]);
  // The outer two parts are fixed text, so tokens differ only in their expiry.
  return "eyJhbGciOiJIUzI1NiJ9." + out + ".c2lnbmF0dXJl";
}

// A state with a PIN set and admin mode locked, on a clock the test moves.
struct LockedBench {
  // Declared before the state and so destroyed after it: the state is loaded from this folder.
  base::testing::TempFolder data;
  std::shared_ptr<AppState> state = load_app_state(data.path(), data.path() / "logs");
  // Shared with the clock function stored in the state, so changing *now moves the time that the
  // state sees.
  std::shared_ptr<Clock::time_point> now = std::make_shared<Clock::time_point>(Clock::now());
  testing::TlsStandIn service;
  LockedBench() {
    auto inner = lock_inner(*state);
    inner->has_pin = true;
    inner->clock = [now = now] { return *now; };
  }
  ServiceAccess access(std::chrono::milliseconds limit = 5s) const {
    ServiceAccess a{service.origin(), "publishable-key-1", {}};
    a.https.ca_file = service.ca_file();
    a.https.time_limit = limit;
    return a;
  }
  // Asks check_admin_lock afresh on each call, so a moved clock shows at once. The state's lock is
  // held only for this one expression.
  bool locked() { return !check_admin_lock(*lock_inner(*state)); }
};

void answer_role(testing::TlsStandIn& service, int status, std::string body) {
  // The handler runs later, when a request comes in, so it copies status and body instead of
  // referring to the arguments.
  service.answer_with([status, body](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  });
}

// This expiry lies in the year 2096, so a role confirmed with this token ends by the one-hour
// limit.
const std::string token = token_expiring_at(4'000'000'000);

TEST(AccountRole, OnlyAnAdminRoleTheServiceConfirmedOpensTheLock) {
  struct Case {
    int status;
    std::string body;
    // The role that opens the lock, not the role answered: a member is reported as a member but
    // leaves this empty.
    std::optional<Role> role;
  };
  const Case cases[] = {
      {200, R"("admin")", Role::admin},   {200, R"("member")", std::nullopt /* member: locked */},
      {401, R"("admin")", std::nullopt},  {500, R"("admin")", std::nullopt},
      {200, R"("adm)", std::nullopt},     {200, R"({"role":"admin"})", std::nullopt},
      {200, R"("owner")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // Each case gets its own state, so a lock opened by one cannot carry over to the next.
    LockedBench bench;
    ASSERT_TRUE(bench.service.running());
    answer_role(bench.service, c.status, c.body);
    const auto answer = set_account_with(*bench.state, bench.access(), shop_company, forms::SecretText{token});
    const bool member = c.status == 200 && c.body == R"("member")";
    EXPECT_EQ(answer.role, member ? std::optional(Role::member) : c.role);
    EXPECT_EQ(answer.admin, c.role == Role::admin);
    EXPECT_EQ(bench.locked(), c.role != Role::admin);
  }
}

TEST(AccountRole, TheServiceSeesTheExactRequestAndTheLogNoToken) {
  // Started before the bench, so that lines logged while the state loads are captured too.
  testing::LogCapture log;
  LockedBench bench;
  answer_role(bench.service, 200, R"("admin")");
  set_account_with(*bench.state, bench.access(), shop_company, forms::SecretText{token});
  // Read before the second call, so there is exactly one request to look at.
  const auto seen = bench.service.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/rest/v1/rpc/my_role");
  EXPECT_EQ(seen[0].authorization, "Bearer " + token);
  EXPECT_EQ(seen[0].apikey, "publishable-key-1");
  EXPECT_EQ(seen[0].body, R"({"company":"0b6f3f1e-7a52-4c3e-9a0e-3d1f8c2b5a01"})");
  answer_role(bench.service, 401, "{}");
  set_account_with(*bench.state, bench.access(), shop_company, forms::SecretText{token});
  // lines() ends the file log, so both the confirmed and the refused call have to come before it.
  const auto lines = log.lines();
  EXPECT_FALSE(lines.empty());
  // The signature is also searched for alone, which catches a token that was logged only in part.
  const std::string signature = token.substr(token.rfind('.') + 1);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(signature), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << line;
  }
}

TEST(AccountRole, NoServiceNoTokenNoCompanyOrNoAnswerInTimeConfirmNothing) {
  LockedBench bench;
  answer_role(bench.service, 200, R"("admin")");
  ServiceAccess none = bench.access();
  none.origin.clear();
  EXPECT_EQ(set_account_with(*bench.state, none, shop_company, forms::SecretText{token}),
            (forms::AccountState{std::nullopt, false}));
  EXPECT_EQ(set_account_with(*bench.state, bench.access(), shop_company, std::nullopt),
            (forms::AccountState{std::nullopt, false}));
  EXPECT_EQ(set_account_with(*bench.state, bench.access(), std::nullopt, forms::SecretText{token}),
            (forms::AccountState{std::nullopt, false}));
  EXPECT_TRUE(bench.locked());
  // The stand-in's certificate is trusted only through the CA file: the peer is checked.
  ServiceAccess unchecked_peer = bench.access();
  unchecked_peer.https.ca_file.reset();
  EXPECT_EQ(set_account_with(*bench.state, unchecked_peer, shop_company, forms::SecretText{token}),
            (forms::AccountState{std::nullopt, false}));
  EXPECT_TRUE(bench.locked());

  // The answer is admin but comes after one second, five times the 200 ms limit.
  bench.service.answer_with([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1s);
    res.set_content(R"("admin")", "application/json");
  });
  EXPECT_EQ(set_account_with(*bench.state, bench.access(200ms), shop_company, forms::SecretText{token}),
            (forms::AccountState{std::nullopt, false}));
  EXPECT_TRUE(bench.locked());
}

TEST(AccountRole, AConfirmedRoleEndsAtItsExpiryAndWithSyncForget) {
  LockedBench bench;
  answer_role(bench.service, 200, R"("admin")");
  // The token runs out in ten minutes: sooner than the hour.
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>((*bench.now + 10min).time_since_epoch()).count();
  // Cutting the expiry to whole seconds takes less than a second off the ten minutes, far from the
  // probes at 9 and 11 minutes.
  ASSERT_TRUE(set_account_with(*bench.state, bench.access(), shop_company, forms::SecretText{token_expiring_at(exp)}).admin);
  *bench.now += 9min;
  EXPECT_FALSE(bench.locked());
  *bench.now += 2min;
  EXPECT_TRUE(bench.locked());

  // The clock already stands 11 minutes on, and the new confirmation starts its own hour from
  // there: open after 59 minutes, locked after 61.
  ASSERT_TRUE(set_account_with(*bench.state, bench.access(), shop_company, forms::SecretText{token}).admin);
  *bench.now += 59min;
  EXPECT_FALSE(bench.locked());
  *bench.now += 2min;
  EXPECT_TRUE(bench.locked());

  // The clock does not move after this confirmation, so only sync_forget can have shut the lock.
  ASSERT_TRUE(set_account_with(*bench.state, bench.access(), shop_company, forms::SecretText{token}).admin);
  ASSERT_TRUE(sync_forget(*bench.state));
  EXPECT_TRUE(bench.locked());
}

TEST(AccountRole, ARunningConfirmationHoldsNoLockAndALaterCallWins) {
  LockedBench bench;
  std::promise<void> release;
  // A shared future can be copied into the handler, which holds back its answer until the promise
  // is set.
  auto released = release.get_future().share();
  bench.service.answer_with([released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content(R"("admin")", "application/json");
  });
  auto running = std::async(std::launch::async, [&] {
    return set_account_with(*bench.state, bench.access(), shop_company, forms::SecretText{token});
  });
  while (bench.service.seen().empty()) std::this_thread::sleep_for(1ms);
  // The lock is free meanwhile: lock runs, and a later set_account clears the account.
  lock(*bench.state);
  // This call must finish before the promise is set; otherwise it would not be certain which of
  // the two ends last.
  EXPECT_EQ(set_account_with(*bench.state, bench.access(), std::nullopt, std::nullopt),
            (forms::AccountState{std::nullopt, false}));
  release.set_value();
  // The service did answer admin, but the account was cleared in the meantime, so the older call
  // reports nothing and leaves the lock shut.
  EXPECT_EQ(running.get(), (forms::AccountState{std::nullopt, false}));
  EXPECT_TRUE(bench.locked());
}

}  // namespace
}  // namespace torvane::app
