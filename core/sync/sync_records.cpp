/*
 * Merges pulled records into the local data one at a time, and supplies the keys, times and
 * canonical texts that the outbox compares as well. Each record first moves the cursor, whether or
 * not it can be used, and then goes to the function for its kind. For stock items and cut records
 * the later time wins. For presets and cost rates the local text is held against the seen one, so
 * that a change waiting to be pushed isn't overwritten.
 */
#include "core/sync/sync_records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/machine/machine_json.hpp"
#include "core/preset/preset_json.hpp"
#include "core/stock/stock_file.hpp"
#include "core/stock/stock_json.hpp"

namespace torvane::core::sync {

namespace {

// The pointer is valid only as long as the caller's presets; null when none has the id.
const ProcessPreset* find_preset(std::span<const ProcessPreset> presets, std::string_view id) {
  for (const ProcessPreset& p : presets)
    if (p.id == id) return &p;
  return nullptr;
}

// A pulled stock item or cut record: replaced or added unless the local copy
// is newer; equal copies change nothing. Marks the key seen unless dropped.
template <class T>
void merge_dated(std::vector<T>& local, T pulled, const Record& record, SyncState& state,
                 SyncApplyOutcome& out) {
  auto found = std::find_if(local.begin(), local.end(), [&](const T& t) { return t.id == pulled.id; });
  if (found != local.end()) {
    // Leaving before the mark keeps a local copy that wasn't exchanged yet pending for the next
    // push. Times are compared in whole microseconds: a local 7.0000019 s and a pulled 7.000001 s
    // are both 7000001, so the pulled copy wins.
    if (whole_microseconds(found->updated) > whole_microseconds(record.updated)) return;
    if (!(*found == pulled)) {
      *found = std::move(pulled);
      out.inventory_changed = true;
    }
  } else {
    local.push_back(std::move(pulled));
    out.inventory_changed = true;
  }
  mark_seen(state, record_key(record), record.updated, std::nullopt);
}

void apply_stock_item(SyncState& state, Inventory& inventory, const Record& record, SyncApplyOutcome& out) {
  auto item = read_stock_json_value<StockItem>(record.data);
  if (!item) {
    out.notes.push_back(fmt::format("Stock item {} was skipped: {}", record.id, item.error().message));
    return;
  }
  // An item the stock file's check refuses would make every later save of
  // the inventory fail, and the same page would be pulled again for good.
  Inventory alone;
  // Checked by itself, the item can't be refused for a fault elsewhere in the local stock; a clash
  // with another local item isn't looked for here.
  alone.items.push_back(*item);
  if (const auto problems = validate_inventory(alone); !problems.problems.empty()) {
    out.notes.push_back(fmt::format("Stock item {} was skipped: {}", record.id, join_field_problems(problems)));
    return;
  }
  merge_dated(inventory.items, std::move(*item), record, state, out);
}

void apply_cut(SyncState& state, Inventory& inventory, const Record& record, SyncApplyOutcome& out) {
  auto cut = read_stock_json_value<CutRecord>(record.data);
  if (!cut) {
    out.notes.push_back(fmt::format("Cut record {} was skipped: {}", record.id, cut.error().message));
    return;
  }
  merge_dated(inventory.history, std::move(*cut), record, state, out);
}

// True when seen holds the key with a text other than `local_text`: the
// local record changed since it was last exchanged, and that change waits
// to be pushed.
bool changed_here(const SyncState& state, const std::string& key, const std::string& local_text) {
  const auto entry = state.seen.find(key);
  // An entry without a text counts as changed too: for a preset it marks a deletion, so a local
  // preset with that id is a waiting change. With no entry the answer is false, and the company's
  // version may replace a local one that was never exchanged.
  return entry != state.seen.end() && (!entry->second.text || *entry->second.text != local_text);
}

void apply_preset(SyncState& state, std::span<const ProcessPreset> presets, const Record& record,
                  SyncApplyOutcome& out) {
  const std::string key = record_key(record);
  const ProcessPreset* local = find_preset(presets, record.id);
  // The waiting change wins. The key is not marked, so the next build still finds the difference
  // and pushes it.
  if (local != nullptr && changed_here(state, key, canonical_text(*local))) return;
  if (record.deleted) {
    if (local != nullptr) out.presets_to_delete.push_back(record.id);
    // Marked even when there was no local preset, and without a text, so that build_outbox_records
    // doesn't send the deletion back.
    mark_seen(state, key, record.updated, std::nullopt);
    return;
  }
  auto loaded = load_preset_text(json_text(record.data));
  if (!loaded) {
    out.notes.push_back(fmt::format("Preset {} was skipped: it {}.", record.id, fmt_settings_load_error(loaded.error())));
    return;
  }
  // The seen key comes from the record's id, but the outbox looks local presets up by their own.
  // If a record "a" stored a preset "b", the next build would push "b" as new and "a" as deleted.
  if (loaded->id != record.id) {
    out.notes.push_back(fmt::format("Preset {} was skipped: its id differs.", record.id));
    return;
  }
  // Taken before the preset is moved away. This text, not the received one, goes into the seen
  // entry, because the next build compares it with canonical_text of the stored preset.
  std::string text = canonical_text(*loaded);
  if (local == nullptr || canonical_text(*local) != text) out.presets_to_store.push_back(std::move(*loaded));
  mark_seen(state, key, record.updated, std::move(text));
}

void apply_machine(SyncState& state, const Record& record, SyncApplyOutcome& out) {
  // The machine shared from this computer doesn't belong among the company's others. Its seen
  // entry must also keep its text: the mark at the end would drop it, and the machine would go out
  // again.
  if (state.machine_record && record.id == base::uuid_text(*state.machine_record)) return;
  if (record.deleted) {
    if (state.company_machines.erase(record.id) > 0) out.machines_changed = true;
  } else if (auto machine = deserialize_machine_profile_from_value(record.data); !machine) {
    out.notes.push_back(fmt::format("Machine {} was skipped: {}", record.id, machine.error().message));
  } else {
    auto entry = state.company_machines.find(record.id);
    // Pulling a machine that is already held unchanged doesn't raise the flag.
    if (entry == state.company_machines.end() || !(entry->second == *machine)) out.machines_changed = true;
    state.company_machines.insert_or_assign(record.id, std::move(*machine));
  }
  // Also reached when the machine couldn't be read. It needs no text, since the outbox compares
  // only this computer's own machine.
  mark_seen(state, record_key(record), record.updated, std::nullopt);
}

void apply_costs(SyncState& state, const CostRates& local, const Record& record, SyncApplyOutcome& out) {
  const std::string key = record_key(record);
  const std::string local_text = canonical_text(local);
  if (changed_here(state, key, local_text)) return;
  // There is always a local set of rates, so a deletion has nothing to remove; the seen entry
  // stays as it is.
  if (record.deleted) return;
  auto loaded = load_cost_rates_text(json_text(record.data));
  if (!loaded) {
    out.notes.push_back(fmt::format("Cost rates were skipped: they {}.", fmt_settings_load_error(loaded.error())));
    return;
  }
  std::string text = canonical_text(*loaded);
  // The caller has to put these rates in place. The key is marked with their text below, so if the
  // old rates stayed, the next build would take them for a local change and push them.
  if (text != local_text) out.cost_rates = std::move(*loaded);
  mark_seen(state, key, record.updated, std::move(text));
}

}  // namespace

// Indexes by the enum's value, so Kind and its enum_names must keep the same order. The names are
// also part of the keys in the seen map, so renaming one would orphan its entries. The view points
// at a string literal and outlives the temporary array.
std::string_view kind_name(Kind kind) { return enum_names(kind)[static_cast<std::size_t>(kind)]; }

std::string record_key(const Record& record) { return sync_record_key(kind_name(record.kind), record.id); }

// Nanoseconds below a whole microsecond are dropped, not rounded: 2 s and 1999 ns give 2000001.
std::int64_t whole_microseconds(const base::Timestamp& t) {
  return t.seconds * 1'000'000 + static_cast<std::int64_t>(t.nanos / 1000);
}

base::Timestamp cut_to_microseconds(const base::Timestamp& t) { return base::Timestamp{t.seconds, t.nanos / 1000 * 1000}; }

std::string canonical_text(const ProcessPreset& preset) { return preset_compact_text(preset); }

std::string canonical_text(const MachineProfile& machine) {
  auto text = serialize_machine_profile_compact(machine);
  return text ? std::move(*text) : std::string();
}

std::string canonical_text(const CostRates& rates) {
  auto text = base::json::write_text(rates, base::json::Style::compact);
  return text ? std::move(*text) : std::string();
}

std::string json_text(const nlohmann::json& value) {
  auto text = base::json::write_text(value, base::json::Style::compact);
  return text ? std::move(*text) : std::string();
}

SyncApplyOutcome apply_pulled_records(SyncState& state, Inventory& inventory,
                                      std::span<const ProcessPreset> presets, const CostRates& rates,
                                      std::span<const Record> records) {
  SyncApplyOutcome out;
  for (const Record& record : records) {
    // The cursor never moves back, whatever the order of the records. Versions handed over by
    // apply_push_answers carry no seq and leave it alone.
    if (record.seq && *record.seq > state.cursor) state.cursor = *record.seq;
    switch (record.kind) {
      case Kind::stock_item: apply_stock_item(state, inventory, record, out); break;
      case Kind::cut: apply_cut(state, inventory, record, out); break;
      case Kind::preset: apply_preset(state, presets, record, out); break;
      case Kind::machine: apply_machine(state, record, out); break;
      case Kind::costs: apply_costs(state, rates, record, out); break;
    }
  }
  return out;
}

}  // namespace torvane::core::sync
