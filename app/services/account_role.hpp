// The company role behind the admin lock: the page names the chosen company
// and hands over the signed-in session's token, and the native side asks the
// hosted service itself which role that user holds there. Only a role the
// service confirmed is kept, until the token expires or an hour has passed;
// the token is used for that one request and kept nowhere.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_error.hpp"
#include "app/forms/kinds.hpp"
#include "app/forms/sync_forms.hpp"
#include "app/services/https_client.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "base/uuid.hpp"

namespace torvane::app {

// Where the role is asked: the service's https:// origin and its publishable
// key (the build settings TORVANE_SERVICE_ORIGIN and TORVANE_SERVICE_KEY),
// with the client's options. No origin: no role is ever confirmed.
struct ServiceAccess {
  std::string origin;
  std::string key;
  HttpsOptions https;  // 8 s per request
};
ServiceAccess configured_service_access();

// A confirmed role lasts at most this long.
inline constexpr std::chrono::hours confirmed_role_lifetime{1};

// The `exp` of a JWT's payload (read for the expiry only, nothing in it is
// trusted), or none when the token carries no readable one.
std::optional<std::chrono::system_clock::time_point> token_expiry(std::string_view token);

struct ConfirmedRole {
  Role role = Role::member;
  std::chrono::system_clock::time_point until;
};

// POST <origin>/rest/v1/rpc/my_role {"company": "<uuid>"} with the user's
// token; "admin" or "member" from a 2xx answer is confirmed, until the
// token's expiry or `now` + 1 hour, whichever comes first. Anything else,
// a failed request included, confirms nothing.
std::optional<ConfirmedRole> confirm_company_role(const ServiceAccess& service, const base::Uuid& company,
                                                  std::string_view token,
                                                  std::chrono::system_clock::time_point now);

// Drops the role held so far, asks the service outside the state's lock,
// and keeps the answer only when no later set_account came in meanwhile.
// No company clears the account. Answers the role and the admin flag after
// the call.
forms::AccountState set_account_with(AppState& state, const ServiceAccess& service,
                                     std::optional<base::Uuid> company, std::optional<forms::SecretText> access_token);

// set_account with the build's service.
forms::AccountState set_account(AppState& state, std::optional<base::Uuid> company,
                                std::optional<forms::SecretText> access_token);

// The row of set_account.
std::span<const CommandRow> account_commands();

}  // namespace torvane::app
