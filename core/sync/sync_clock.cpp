#include "core/sync/sync_clock.hpp"

#include <algorithm>

#include "core/files/atomic_write.hpp"
#include "core/files/data_file.hpp"
#include "core/sync/sync_records.hpp"

namespace torvane::core::sync {

namespace {

constexpr std::int64_t micros_per_second = 1'000'000;

base::Timestamp from_micros(std::int64_t micros) {
  std::int64_t seconds = micros / micros_per_second;
  std::int64_t rest = micros % micros_per_second;
  if (rest < 0) {
    rest += micros_per_second;
    --seconds;
  }
  return base::Timestamp{seconds, static_cast<std::uint32_t>(rest * 1000)};
}

template <class T>
bool bring_back(std::vector<T>& records, const base::Timestamp& now) {
  // A clock that agrees with the service keeps its stamps: moving them back
  // by less than the measure can tell would only send them out again.
  const std::int64_t bound = whole_microseconds(now) + agreeing_clocks_ms * 1000;
  bool moved = false;
  for (T& record : records)
    if (whole_microseconds(record.updated) > bound) {
      record.updated = now;
      moved = true;
    }
  return moved;
}

}  // namespace

SyncClock load_sync_clock(const std::filesystem::path& data_folder) {
  auto bytes = read_data_file(data_folder / sync_clock_file_name);
  if (!bytes || !*bytes) return SyncClock{};
  auto clock = base::json::read_text<SyncClock>(**bytes);
  if (!clock || clock->schema != 1) return SyncClock{};
  return *clock;
}

expected<void, CoreError> save_sync_clock(const std::filesystem::path& data_folder, const SyncClock& clock) {
  auto text = base::json::write_text(clock, base::json::Style::indented);
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  return write_file_atomic(data_folder / sync_clock_file_name, *text, /*skip_backup=*/true);
}

SyncClock measured_sync_clock(const base::Timestamp& service, const base::Timestamp& local) {
  const std::int64_t offset_ms = (whole_microseconds(service) - whole_microseconds(local)) / 1000;
  // Closer than this, the measure (over a network round trip) is no better
  // than a clock that was set right; such a clock keeps its own time.
  if (offset_ms > -agreeing_clocks_ms && offset_ms < agreeing_clocks_ms) return SyncClock{};
  return SyncClock{1, offset_ms};
}

base::Timestamp service_time(const SyncClock& clock, const base::Timestamp& local) {
  if (clock.offset_ms == 0) return local;
  constexpr std::int64_t earliest = base::earliest_timestamp_seconds * micros_per_second;
  constexpr std::int64_t latest = base::latest_timestamp_seconds * micros_per_second + (micros_per_second - 1);
  // A file's offset can be anything; no clock is off by more than the text's range.
  constexpr std::int64_t widest_ms = (latest - earliest) / 1000;
  const std::int64_t offset = std::clamp(clock.offset_ms, -widest_ms, widest_ms) * 1000;
  return from_micros(std::clamp(std::clamp(whole_microseconds(local), earliest, latest) + offset, earliest, latest));
}

base::Timestamp service_now(const std::filesystem::path& data_folder) {
  return service_time(load_sync_clock(data_folder), base::timestamp_now());
}

bool bring_back_future_stamps(Inventory& inventory, const base::Timestamp& service_now) {
  const base::Timestamp now = cut_to_microseconds(service_now);
  const bool items = bring_back(inventory.items, now);
  const bool history = bring_back(inventory.history, now);
  return items || history;
}

}  // namespace torvane::core::sync
