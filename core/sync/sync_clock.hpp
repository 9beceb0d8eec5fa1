// How far this computer's clock is off the company service's, as last
// measured, kept in sync_clock.json in the data folder. Every change that
// travels to the company is stamped in the service's time (this computer's
// clock corrected by the offset), so that a computer minutes fast or slow
// orders its changes as they really happened, also those made offline.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "base/time.hpp"
#include "core/files/errors.hpp"
#include "core/stock/stock_records.hpp"

namespace torvane::core::sync {

inline constexpr std::string_view sync_clock_file_name = "sync_clock.json";

struct SyncClock {
  std::uint32_t schema = 1;
  // The service's time minus this computer's, in milliseconds.
  std::int64_t offset_ms = 0;
  friend bool operator==(const SyncClock&, const SyncClock&) = default;
};

template <class V>
void fields(V& v, SyncClock& c) {
  namespace json = base::json;
  v.record("SyncClock", json::refuse_unknown);
  v("schema", c.schema);
  v("offset_ms", c.offset_ms, json::defaulted);
}

// The offset of sync_clock.json; 0 (this computer's own clock) when there is
// none or it can't be read, so that a damaged file never stops a change.
SyncClock load_sync_clock(const std::filesystem::path& data_folder);
// Written atomically without a backup copy.
expected<void, CoreError> save_sync_clock(const std::filesystem::path& data_folder, const SyncClock& clock);

// Clocks closer than this to the service's count as agreeing with it.
inline constexpr std::int64_t agreeing_clocks_ms = 1000;

// The offset that makes `local` read as `service`; none for clocks that agree.
SyncClock measured_sync_clock(const base::Timestamp& service, const base::Timestamp& local);

// `local` moved by the offset, within the range a time text can hold.
base::Timestamp service_time(const SyncClock& clock, const base::Timestamp& local);

// This computer's clock now, read in the service's time by the offset of
// the data folder's sync_clock.json.
base::Timestamp service_now(const std::filesystem::path& data_folder);

// Brings the stamps of stock items and cut records that lie ahead of the
// service's time (by more than clocks that agree may differ) back to it: they
// were made by a clock running ahead before its offset was known, and would
// win every crossing change. Answers whether any moved.
bool bring_back_future_stamps(Inventory& inventory, const base::Timestamp& service_now);

}  // namespace torvane::core::sync
