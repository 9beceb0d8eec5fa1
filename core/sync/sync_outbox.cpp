/*
 * Finds what has to go out by comparing the local data with the seen map, and folds the service's
 * answers back into that map. There is no stored queue: a change stays pending for as long as its
 * seen entry doesn't match it, so a push that got no answer is simply built again. Stock items and
 * cut records are compared by time; presets, cost rates and the shared machine by canonical text.
 * Building leaves the state untouched, while apply_push_answers changes it and needs the sent
 * records in the order of their answers.
 */
#include "core/sync/sync_outbox.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/machine/machine_json.hpp"
#include "core/preset/preset_json.hpp"
#include "core/stock/stock_json.hpp"

namespace torvane::core::sync {

namespace {

// Tests the times for equality, not for which is later, so a record whose stamp was moved back by
// bring_back_future_stamps goes out as well.
template <class T>
void add_dated(const SyncState& state, const std::vector<T>& local, Kind kind, std::vector<Record>& out) {
  for (const T& record : local) {
    const std::string id = base::uuid_text(record.id);
    const auto seen = state.seen.find(sync_record_key(kind_name(kind), id));
    // Sent times are cut to microseconds before they are marked seen, so the local one has to be
    // cut too: a local 5.000001234 s matches a seen 5.000001 s. Compared in full, such a record
    // would go out on every build.
    if (seen != state.seen.end() && whole_microseconds(seen->second.updated) == whole_microseconds(record.updated))
      continue;
    // The stock file never holds a float that is not finite, so this only
    // skips a record that could not be sent anyway.
    auto data = write_stock_json_value(record);
    if (!data) continue;
    out.push_back(Record{kind, id, std::move(*data), cut_to_microseconds(record.updated), record.deleted, std::nullopt});
  }
}

// The kinds whose seen entry carries a text to compare; for stock items and cut records the time
// alone decides.
bool holds_text(Kind kind) { return kind == Kind::preset || kind == Kind::machine || kind == Kind::costs; }

// The canonical text of sent data once read back as its record, or the data's
// own text when it can't be read.
std::string canonical_sent_text(const Record& sent) {
  const std::string text = json_text(sent.data);
  switch (sent.kind) {
    case Kind::preset:
      if (auto p = load_preset_text(text)) return canonical_text(*p);
      break;
    case Kind::costs:
      if (auto c = load_cost_rates_text(text)) return canonical_text(*c);
      break;
    case Kind::machine:
      if (auto m = deserialize_machine_profile_from_value(sent.data)) return canonical_text(*m);
      break;
    default:
      break;
  }
  return text;
}

}  // namespace

std::vector<Record> build_outbox_records(const SyncState& state, const Inventory& inventory,
                                         std::span<const ProcessPreset> presets, const CostRates& rates,
                                         const MachineProfile* machine, const base::Timestamp& now) {
  // Records compared by text, and deletions, are stamped with the time of this build.
  const base::Timestamp at = cut_to_microseconds(now);
  std::vector<Record> out;
  add_dated(state, inventory.items, Kind::stock_item, out);
  add_dated(state, inventory.history, Kind::cut, out);

  for (const ProcessPreset& preset : presets)
    if (record_changed_since_seen(state.seen, "preset", preset.id, canonical_text(preset)))
      out.push_back(Record{Kind::preset, preset.id, serialize_preset_to_value(preset), at, false, std::nullopt});

  constexpr std::string_view preset_prefix = "preset/";
  // The map is sorted by key, so the preset entries lie side by side: lower_bound finds the first,
  // and the loop ends at the first key without the prefix.
  for (auto it = state.seen.lower_bound(std::string(preset_prefix));
       it != state.seen.end() && it->first.starts_with(preset_prefix); ++it) {
    // A deletion that was pushed or pulled leaves an entry without a text. If such entries weren't
    // passed over, the same deletion would go out with every build.
    if (!it->second.text) continue;
    const std::string id = it->first.substr(preset_prefix.size());
    if (std::any_of(presets.begin(), presets.end(), [&](const ProcessPreset& p) { return p.id == id; })) continue;
    out.push_back(Record{Kind::preset, id, nlohmann::json{{"id", id}}, at, true, std::nullopt});
  }

  // Default rates that were never exchanged stay home, so a computer on which no rates were set
  // doesn't offer the defaults to the company. Once the key is seen, going back to the defaults is
  // a change like any other.
  const bool costs_synced = state.seen.count(sync_record_key("costs", "costs")) > 0;
  if (costs_synced || !(rates == default_cost_rates())) {
    if (record_changed_since_seen(state.seen, "costs", "costs", canonical_text(rates)))
      if (auto data = base::json::write_value(rates))
        out.push_back(Record{Kind::costs, "costs", std::move(*data), at, false, std::nullopt});
  }

  if (machine != nullptr && state.machine_record) {
    MachineProfile shared = *machine;
    shared.hot_folder.reset();  // the table folder belongs to this computer only
    const std::string id = base::uuid_text(*state.machine_record);
    // The text is taken after the folder was removed from the copy, so choosing another table
    // folder alone sends nothing.
    if (record_changed_since_seen(state.seen, "machine", id, canonical_text(shared)))
      if (auto data = serialize_machine_profile_to_value(shared))
        out.push_back(Record{Kind::machine, id, std::move(*data), at, false, std::nullopt});
  }

  // Goes out with each build until an answer clears it in apply_push_answers or sharing is turned
  // on again.
  if (state.machine_unshared)
    out.push_back(Record{Kind::machine, base::uuid_text(*state.machine_unshared), nlohmann::json::object(), at, true,
                         std::nullopt});
  // One such record would make the service refuse its whole slice.
  std::erase_if(out, [](const Record& r) { return json_text(r.data).size() > max_record_data_bytes; });
  return out;
}

// Builds the whole outbox to count it, so the number leaves out oversized records just as a push
// does; the price is writing out each changed record.
std::size_t count_pending_sync_records(const SyncState& state, const Inventory& inventory,
                                       std::span<const ProcessPreset> presets, const CostRates& rates,
                                       const MachineProfile* machine, const base::Timestamp& now) {
  return build_outbox_records(state, inventory, presets, rates, machine, now).size();
}

PushAnswersOutcome apply_push_answers(SyncState& state, std::span<const Record> sent,
                                      std::span<const Pushed> answers) {
  PushAnswersOutcome out;
  std::vector<const Record*> taken;
  // Sent records past the last answer are not marked and so go out again; surplus answers are
  // ignored.
  const std::size_t pairs = std::min(sent.size(), answers.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const Record& record = sent[i];
    const Pushed& answer = answers[i];
    // A kind or id the answer leaves off counts as agreeing, and the position alone then makes the
    // pair.
    if ((answer.kind && *answer.kind != record.kind) || (answer.id && *answer.id != record.id)) {
      out.notes.push_back(fmt::format(
          "The answer at position {} names {}/{}, not the {} sent there; that record goes out again.", i + 1,
          kind_name(answer.kind.value_or(record.kind)), answer.id.value_or(record.id), record_key(record)));
      continue;
    }
    // Kept records are taken too, though they aren't marked seen below. Where their entry already
    // holds a text, the second pass sets it to the one sent; changed_here then finds no waiting
    // change, and the service's version can be merged over the local one.
    taken.push_back(&record);
    if (answer.status == PushStatus::kept) {
      if (answer.data && answer.updated)
        out.kept.push_back(
            Record{record.kind, record.id, *answer.data, *answer.updated, answer.deleted.value_or(false), std::nullopt});
      continue;
    }
    // Answers of `stored`, `forbidden` and `invalid` all get here, so a refused record is marked
    // seen as well and goes out again only after its next change.
    if (record.kind == Kind::machine && record.deleted) state.machine_unshared.reset();
    std::optional<std::string> text;
    if (holds_text(record.kind) && !record.deleted) text = json_text(record.data);
    mark_seen(state, record_key(record), record.updated, std::move(text));
  }

  // Make each entry comparable with the canonical text the next build
  // computes from the local record, so a pushed version doesn't go out again.
  for (const Record* record : taken) {
    const auto entry = state.seen.find(record_key(*record));
    if (entry != state.seen.end() && entry->second.text && holds_text(record->kind))
      entry->second.text = canonical_sent_text(*record);
  }
  return out;
}

}  // namespace torvane::core::sync
