// The sync forms: the shared records in both directions (pulled, waiting in
// the outbox, pushed) and the service's answers about pushed ones, the
// changes a call made, the state of sharing with the company's machines,
// the label blocks needed, and the account answer of set_account. Times
// are read with any UTC offset and written in UTC with "Z".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/kinds.hpp"
#include "app/forms/machine_forms.hpp"
#include "app/services/state.hpp"
#include "base/uuid.hpp"
#include "core/sync/sync_records.hpp"
#include "core/sync/sync_state.hpp"

// The names of the company role, declared beside the role.
namespace torvane::app {

constexpr std::array<std::string_view, 2> enum_names(Role) { return {"admin", "member"}; }

}  // namespace torvane::app

namespace torvane::app::forms {

// Which local data a sync call changed, so that the page reloads them.
struct SyncChanges {
  bool stock = false;  // stock items or cut records
  bool presets = false;
  bool costs = false;
  bool machines = false;
  friend bool operator==(const SyncChanges&, const SyncChanges&) = default;
};
template <class V>
void fields(V& v, SyncChanges& c) {
  v.record("SyncChanges", base::json::skip_unknown);
  v("stock", c.stock);
  v("presets", c.presets);
  v("costs", c.costs);
  v("machines", c.machines);
}

// One machine the company shares, under its record id.
struct CompanyMachine {
  std::string id;
  core::MachineProfile machine;
};
template <class V>
void fields(V& v, CompanyMachine& m) {
  v.record("CompanyMachine", base::json::skip_unknown);
  v("id", m.id);
  v("machine", m.machine);
}

// The answer of sync_info.
struct SyncInfo {
  std::optional<base::Uuid> company;  // none: no company joined
  std::uint64_t pending = 0;          // the outbox's size while joined
  bool sharing_machine = false;
  std::vector<CompanyMachine> company_machines;  // by ascending id
  std::vector<std::string> duplicate_labels;
};
template <class V>
void fields(V& v, SyncInfo& s) {
  v.record("SyncInfo", base::json::skip_unknown);
  v("company", s.company);
  v("pending", s.pending);
  v("sharing_machine", s.sharing_machine);
  v("company_machines", s.company_machines);
  v("duplicate_labels", s.duplicate_labels);
}

// The company's machines as the sync state keeps them, by record id: the
// map's order is the ascending order of the ids.
std::vector<CompanyMachine> company_machine_list(const std::map<std::string, core::MachineProfile>& machines);

// The answer of set_account: the role the service confirmed, or none, and
// whether settings may be changed now.
struct AccountState {
  std::optional<Role> role;
  bool admin = false;
  friend bool operator==(const AccountState&, const AccountState&) = default;
};
template <class V>
void fields(V& v, AccountState& a) {
  v.record("AccountState", base::json::skip_unknown);
  v("role", a.role);
  v("admin", a.admin);
}

// Answer texts, each written in one buffer.
std::string sync_outbox_answer(const std::vector<core::sync::Record>& records);
std::string sync_cursor_answer(std::int64_t cursor);
std::string label_needs_answer(const std::vector<core::LabelNeed>& needs);
std::string sync_changes_answer(const SyncChanges& changes);
std::string sync_info_answer(const SyncInfo& info);
std::string account_state_answer(const AccountState& account);

}  // namespace torvane::app::forms
