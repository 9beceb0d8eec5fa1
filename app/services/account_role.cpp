/*
 * Asks the hosted service for the user's role in a company and stores a confirmed answer in the
 * shared state. set_account_with clears the old role under the lock, lets confirm_company_role do
 * the request without it, then locks again to store the result. The account_generation counter
 * links the two locked steps: an answer is stored only if the number is unchanged. Failures along
 * the way are logged and leave the role empty.
 */
#include "app/services/account_role.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "app/services/log.hpp"
#include "shell/page_policy.hpp"

#ifndef TORVANE_SERVICE_KEY
#define TORVANE_SERVICE_KEY ""
#endif

namespace torvane::app {

namespace {

constexpr std::string_view account_target = "torvane_app::api";

// Base64url without padding, as JWT parts are written; none for any other byte.
std::optional<std::string> base64url_decode(std::string_view text) {
  // Each character adds 6 bits, and a byte is taken from the top as soon as 8 are waiting. "TQ" is
  // 19 then 16, so bits is 1232 with 12 waiting; shifting right by 4 gives 77, the letter M, and
  // the 4 bits left over are dropped.
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '-') v = 62;
    else if (ch == '_') v = 63;
    else return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// The whole answer must be exactly one of these JSON strings. A body that failed to parse equals
// neither, so it gives no role.
std::optional<Role> role_named(const nlohmann::json& answer) {
  if (answer == "admin") return Role::admin;
  if (answer == "member") return Role::member;
  return std::nullopt;
}

void log_not_confirmed(std::string_view reason) {
  log_warn(account_target, "company role not confirmed", {{"reason", reason}});
}

}  // namespace

ServiceAccess configured_service_access() {
  return ServiceAccess{std::string(shell::configured_service_origin()), TORVANE_SERVICE_KEY, {}};
}

std::optional<std::chrono::system_clock::time_point> token_expiry(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The payload is the part between the first two dots; the signature after the second is not
  // checked here.
  auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  // Parsing with exceptions off turns bad JSON into a discarded value, which the is_object test
  // below rejects.
  const auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()) return std::nullopt;
  const auto exp = claims["exp"].get<std::int64_t>();
  // Beyond the clock's range a token's expiry means nothing.
  if (exp < 0 || exp > std::int64_t{1} << 40) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::seconds(exp));
}

std::optional<ConfirmedRole> confirm_company_role(const ServiceAccess& service, const base::Uuid& company,
                                                  std::string_view token,
                                                  std::chrono::system_clock::time_point now) {
  if (service.origin.empty()) return std::nullopt;
  HttpsRequest request;
  request.method = "POST";
  request.url = service.origin + "/rest/v1/rpc/my_role";
  request.headers = {{"Authorization", fmt::format("Bearer {}", token)},
                     {"apikey", service.key},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"}};
  request.body = nlohmann::json{{"company", base::uuid_text(company)}}.dump();
  auto answer = https_request(request, service.https);
  if (!answer) {
    log_not_confirmed(answer.error().message);
    return std::nullopt;
  }
  if (answer->status < 200 || answer->status > 299) {
    log_not_confirmed(fmt::format("status {}", answer->status));
    return std::nullopt;
  }
  const auto role = role_named(nlohmann::json::parse(answer->body, nullptr, false));
  if (!role) {
    log_not_confirmed("the answer names no role");
    return std::nullopt;
  }
  // At 12:00, a token expiring at 12:20 gives 12:20 and one expiring at 14:00 gives 13:00. A token
  // without a readable expiry gets the full hour.
  auto until = now + confirmed_role_lifetime;
  if (auto exp = token_expiry(token); exp && *exp < until) until = *exp;
  // `now` was read before the request, so this catches a token that had already expired when the
  // call began.
  if (until <= now) {
    log_not_confirmed("the token has expired");
    return std::nullopt;
  }
  return ConfirmedRole{*role, until};
}

forms::AccountState set_account_with(AppState& state, const ServiceAccess& service,
                                     std::optional<base::Uuid> company, std::optional<forms::SecretText> access_token) {
  std::uint64_t asked = 0;
  std::chrono::system_clock::time_point now;
  {
    auto inner = lock_inner(state);
    // Raised even when the account is being cleared, so an answer still on its way for an earlier
    // company is dropped.
    asked = ++inner->account_generation;
    inner->confirmed_role.reset();
    if (!company || !access_token) return forms::AccountState{std::nullopt, admin_mode_open(*inner)};
    now = inner->clock();
  }
  // The request runs without the lock: lock, check_layout and the rest go on.
  const auto confirmed = confirm_company_role(service, *company, access_token->text, now);
  auto inner = lock_inner(state);
  // If one call took number 5 and a later one took 6 during the request, the first finds 6 here
  // and stores nothing.
  if (confirmed && inner->account_generation == asked) {
    inner->confirmed_role = confirmed->role;
    inner->confirmed_until = confirmed->until;
    log_info(account_target, "company role confirmed", {{"role", confirmed->role == Role::admin ? "admin" : "member"}});
  }
  // Answers what the state holds now, which may be the role stored by a later call rather than
  // this call's own.
  return forms::AccountState{current_role(*inner), admin_mode_open(*inner)};
}

forms::AccountState set_account(AppState& state, std::optional<base::Uuid> company,
                                std::optional<forms::SecretText> access_token) {
  return set_account_with(state, configured_service_access(), std::move(company), std::move(access_token));
}

namespace {

constexpr std::array<CommandRow, 1> account_rows = {
    command_row<&set_account, GivenState, Arg<"company", base::Uuid, true>,
                Arg<"access_token", forms::SecretText, true>>("set_account", Runs::task),
};

}  // namespace

std::span<const CommandRow> account_commands() { return account_rows; }

}  // namespace torvane::app
