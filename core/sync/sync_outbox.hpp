// The local records that go out to the company, built afresh from the local
// data and the seen map every time, and the taking in of the service's
// answers to a pushed slice.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "core/sync/sync_records.hpp"

namespace torvane::core::sync {

// The most data one record may carry, in bytes of its compact JSON text: the
// service refuses a push holding a larger one.
inline constexpr std::size_t max_record_data_bytes = 1'000'000;

// Stock items and cut records not seen at their `updated` time, changed
// presets, deletions of synced presets, changed cost rates, the shared
// machine without its table folder, and a pending machine deletion; in that
// order. A record with more data than the service takes stays home.
std::vector<Record> build_outbox_records(const SyncState& state, const Inventory& inventory,
                                         std::span<const ProcessPreset> presets, const CostRates& rates,
                                         const MachineProfile* machine, const base::Timestamp& now);

std::size_t count_pending_sync_records(const SyncState& state, const Inventory& inventory,
                                       std::span<const ProcessPreset> presets, const CostRates& rates,
                                       const MachineProfile* machine, const base::Timestamp& now);

struct PushAnswersOutcome {
  // The service's own versions of records it kept, to merge as pulled records.
  std::vector<Record> kept;
  // Answers that named another record than the one sent at their position.
  std::vector<std::string> notes;
};

// Pairs each sent record with the answer at its position. An answer naming
// a kind or id other than its sent record's changes nothing, so that record
// goes out again on the next build.
PushAnswersOutcome apply_push_answers(SyncState& state, std::span<const Record> sent,
                                      std::span<const Pushed> answers);

}  // namespace torvane::core::sync
