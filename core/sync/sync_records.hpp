// The records the company sync exchanges: one per stock item, cut record,
// preset, shared machine and the cost rates, the service's answer to a pushed
// record, the canonical texts that the seen map compares, and the merge of
// pulled records into the local stock, presets, cost rates and machines.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.hpp"
#include "base/time.hpp"
#include "core/stock/costs.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "core/stock/stock_records.hpp"
#include "core/sync/sync_state.hpp"

namespace torvane::core::sync {

enum class Kind : std::uint8_t { stock_item, cut, preset, machine, costs };
constexpr std::array<std::string_view, 5> enum_names(Kind) {
  return {"stock_item", "cut", "preset", "machine", "costs"};
}

enum class PushStatus : std::uint8_t { stored, kept, forbidden, invalid };
constexpr std::array<std::string_view, 4> enum_names(PushStatus) {
  return {"stored", "kept", "forbidden", "invalid"};
}

struct Record {
  Kind kind = Kind::stock_item;
  std::string id;
  nlohmann::json data;  // any value, null included
  base::Timestamp updated;
  bool deleted = false;
  std::optional<std::int64_t> seq;  // on pulled records only
  friend bool operator==(const Record&, const Record&) = default;
};

struct Pushed {
  std::optional<Kind> kind;
  std::optional<std::string> id;
  PushStatus status = PushStatus::stored;
  std::optional<std::int64_t> seq;
  std::optional<nlohmann::json> data;
  std::optional<base::Timestamp> updated;
  std::optional<bool> deleted;
  friend bool operator==(const Pushed&, const Pushed&) = default;
};

// Unknown keys are skipped; in the array form `deleted` and `seq` may be left off.
template <class V>
void fields(V& v, Record& r) {
  namespace json = base::json;
  v.record("Record", json::skip_unknown);
  v("kind", r.kind);
  v("id", r.id);
  v("data", r.data);
  v("updated", r.updated);
  v("deleted", r.deleted, json::defaulted);
  v("seq", r.seq, json::defaulted, json::omit_default);
}

// Unknown keys are skipped; in the array form the first three values must be given.
template <class V>
void fields(V& v, Pushed& p) {
  namespace json = base::json;
  v.record("Pushed", json::skip_unknown);
  v("kind", p.kind);
  v("id", p.id);
  v("status", p.status);
  v("seq", p.seq, json::defaulted);
  v("data", p.data, json::defaulted);
  v("updated", p.updated, json::defaulted);
  v("deleted", p.deleted, json::defaulted);
}

struct SyncApplyOutcome {
  std::vector<ProcessPreset> presets_to_store;  // in record order
  std::vector<std::string> presets_to_delete;
  std::vector<std::string> notes;  // about skipped records, in record order
  std::optional<CostRates> cost_rates;
  bool inventory_changed = false;
  bool machines_changed = false;
};

std::string_view kind_name(Kind kind);
std::string record_key(const Record& record);

// Times as the service keeps them: whole microseconds.
std::int64_t whole_microseconds(const base::Timestamp& t);
base::Timestamp cut_to_microseconds(const base::Timestamp& t);

// The compact JSON text the seen map compares; empty when writing fails.
std::string canonical_text(const ProcessPreset& preset);
std::string canonical_text(const MachineProfile& machine);
std::string canonical_text(const CostRates& rates);

// A parsed value as compact JSON text, as the merge and the answers store it.
std::string json_text(const nlohmann::json& value);

// Merges pulled records in order. Stock and machines change in place; the
// presets and cost rates are only read, and what is to be stored or deleted
// is handed back. Records that can't be used become notes; nothing fails.
SyncApplyOutcome apply_pulled_records(SyncState& state, Inventory& inventory,
                                      std::span<const ProcessPreset> presets, const CostRates& rates,
                                      std::span<const Record> records);

}  // namespace torvane::core::sync
