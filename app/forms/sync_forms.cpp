/*
 * Builds the list of company machines and turns the sync and account values into answer text, each
 * through write_answer with no state kept between calls.
 */
#include "app/forms/sync_forms.hpp"

#include "app/forms/answer.hpp"

namespace torvane::app::forms {

std::vector<CompanyMachine> company_machine_list(const std::map<std::string, core::MachineProfile>& machines) {
  std::vector<CompanyMachine> list;
  list.reserve(machines.size());
  // Each machine is copied, so the list stays valid when the sync state's map changes later.
  for (const auto& [id, machine] : machines) list.push_back(CompanyMachine{id, machine});
  return list;
}

std::string sync_outbox_answer(const std::vector<core::sync::Record>& records) {
  return write_answer(records);
}

// The cursor is written as a bare value, without a record around it.
std::string sync_cursor_answer(std::int64_t cursor) { return write_answer(cursor); }

std::string label_needs_answer(const std::vector<core::LabelNeed>& needs) {
  return write_answer(needs);
}

std::string sync_changes_answer(const SyncChanges& changes) { return write_answer(changes); }

std::string sync_info_answer(const SyncInfo& info) { return write_answer(info); }

std::string account_state_answer(const AccountState& account) { return write_answer(account); }

}  // namespace torvane::app::forms
