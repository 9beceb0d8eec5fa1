// The per-computer bookkeeping of the company sync, kept in sync.json: which
// company this computer syncs with, how far it has pulled, what it last knew
// of every shared record, its stock label blocks, and whether (and under
// which id) it shares its machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/machine/machine.hpp"
#include "core/machine/machine_json.hpp"
#include "core/stock/stock_records.hpp"

namespace torvane::core {

inline constexpr std::string_view sync_file_name = "sync.json";

// What this computer last knew of one shared record.
struct Seen {
  base::Timestamp updated;
  // The canonical compact text of a live preset or cost record, or of the
  // machine this computer shares; none for everything else.
  std::optional<std::string> text;
  friend bool operator==(const Seen&, const Seen&) = default;
};

struct SyncState {
  std::uint32_t schema = 3;
  std::optional<base::Uuid> company;
  std::int64_t cursor = 0;  // the highest `seq` applied; never negative
  std::map<std::string, Seen> seen;  // by record key, "<kind>/<id>"
  std::optional<std::uint32_t> sheet_labels_end;    // exclusive
  std::optional<std::uint32_t> remnant_labels_end;  // exclusive
  std::optional<base::Uuid> machine_record;    // the shared machine's record id
  std::optional<base::Uuid> machine_unshared;  // a shared machine whose deletion is still to go out
  std::map<std::string, MachineProfile> company_machines;  // other computers' machines, by record id
  friend bool operator==(const SyncState&, const SyncState&) = default;
};

// A label block the page must fetch: kind "S" or "R", starting above `above`.
struct LabelNeed {
  std::string kind;
  std::uint32_t above = 0;
  friend bool operator==(const LabelNeed&, const LabelNeed&) = default;
};

template <class V>
void fields(V& v, Seen& s) {
  namespace json = base::json;
  v.record("Seen", json::refuse_unknown);
  v("updated", s.updated);
  v("text", s.text, json::defaulted, json::omit_default);
}

// In the array form `schema` and `company` (maybe null) must be given; in
// the object form only `schema`. Every key is written, a missing one as null.
template <class V>
void fields(V& v, SyncState& s) {
  namespace json = base::json;
  v.record("SyncState", json::refuse_unknown);
  v("schema", s.schema);
  v("company", s.company);
  v("cursor", s.cursor, json::defaulted);
  v("seen", s.seen, json::defaulted);
  v("sheet_labels_end", s.sheet_labels_end, json::defaulted);
  v("remnant_labels_end", s.remnant_labels_end, json::defaulted);
  v("machine_record", s.machine_record, json::defaulted);
  v("machine_unshared", s.machine_unshared, json::defaulted);
  v("company_machines", s.company_machines, json::defaulted);
}

template <class V>
void fields(V& v, LabelNeed& n) {
  v.record("LabelNeed", base::json::refuse_unknown);
  v("kind", n.kind);
  v("above", n.above);
}

// Schema 3, no company, cursor 0, empty maps, no blocks, no machine ids.
SyncState default_sync_state();

// The cursor check of loading and saving.
geometry::field_problem_list validate_sync_state(const SyncState& state);

// The text of sync.json under the data-file schema rules (1 and 2 read as a
// value with schema 3), then the check.
expected<SyncState, SettingsLoadError> load_sync_state_text(std::string_view text);
// Indented, keys in field order, one final LF.
expected<std::string, CoreError> write_sync_state_json(const SyncState& state);

// The state in `<data folder>/sync.json`; the default when there is none.
expected<SyncState, SettingsFileError> load_sync_state(const std::filesystem::path& data_folder);
// Checks, then writes sync.json atomically without a backup copy.
expected<void, CoreError> save_sync_state(const std::filesystem::path& data_folder, const SyncState& state);

// Joining another company starts the bookkeeping over, keeping only the
// shared machine's id; joining the current one changes nothing.
void join_company(SyncState& state, const base::Uuid& company);
void forget_company(SyncState& state);

using SyncIdSource = std::function<base::Uuid()>;
// On reuses a pending unshared id or draws a new one; off keeps the id as
// pending deletion. Nothing changes when already in that state.
void set_machine_sharing(SyncState& state, bool on, const SyncIdSource& ids = base::fresh_uuid_v4);

// "<kind>/<id>", as in "preset/mild-steel-6mm-k3x9" or "costs/costs".
std::string sync_record_key(std::string_view kind, std::string_view id);
// Changed unless the key's entry holds exactly this text.
bool record_changed_since_seen(const std::map<std::string, Seen>& seen, std::string_view kind, std::string_view id,
                               std::string_view text);
void mark_seen(SyncState& state, const std::string& key, const base::Timestamp& updated,
               std::optional<std::string> text);

// The label blocks to fetch: none outside a company; a kind whose block is
// missing or has fewer than 20 numbers left, above the highest number in use.
std::vector<LabelNeed> sync_labels_needed(const SyncState& state, const Inventory& inventory);

// Records a fetched block of `count` numbers from `start` for kind exactly
// "S" or "R"; the end saturates at 4294967295. Any other kind changes nothing.
void take_label_block(SyncState& state, Inventory& inventory, std::string_view kind, std::uint32_t start,
                      std::uint32_t count);

}  // namespace torvane::core
