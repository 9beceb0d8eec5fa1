/*
 * Checks how a measured clock difference turns local times into the service's time. A clock is
 * measured from a service time and a local time taken together, saved to and loaded from a folder,
 * and applied to timestamps; a separate step moves future stamps in an inventory back to the
 * service's time. Measuring and moving back both tolerate a difference of up to about one second,
 * so several cases sit just on either side of it.
 */
#include "core/sync/sync_clock.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/tests/temp_folder.hpp"
#include "core/stock/stock.hpp"
#include "core/sync/sync_records.hpp"

namespace torvane::core::sync {
namespace {

constexpr std::int64_t minute = 60;
constexpr std::int64_t day = 24 * 60 * minute;
const base::Timestamp service{1'800'000'000, 250'000'000};

// The microseconds are added without a carry into the seconds: starting from the quarter second in
// service, micros has to stay below 750'000.
base::Timestamp plus(const base::Timestamp& t, std::int64_t seconds, std::uint32_t micros = 0) {
  return base::Timestamp{t.seconds + seconds, t.nanos + micros * 1000};
}

TEST(SyncClock, StampsInTheServicesTimeHoweverFarTheClockIsOff) {
  // [this clock minus the service's, in seconds]
  for (const std::int64_t off : {3 * minute, -5 * minute, day, 366 * day, std::int64_t{0}}) {
    SCOPED_TRACE(off);
    const SyncClock clock = measured_sync_clock(service, plus(service, off));
    // The offset is added to local time, hence the minus sign: a clock three minutes ahead, off =
    // 180, gives -180000 ms.
    EXPECT_EQ(clock.offset_ms, -off * 1000);
    // A change made an hour later offline, by this computer's clock.
    EXPECT_EQ(service_time(clock, plus(service, off + 3600, 7)), plus(service, 3600, 7));
  }
}

TEST(SyncClock, AClockWithinASecondOfTheServiceKeepsItsOwnTime) {
  // 999 ms ahead, 999 ms behind, 1 ms ahead, the same.
  for (const base::Timestamp local : {base::Timestamp{service.seconds + 1, 249'000'000},
                                      base::Timestamp{service.seconds - 1, 251'000'000},
                                      base::Timestamp{service.seconds, 251'000'000}, service})
    EXPECT_EQ(measured_sync_clock(service, local), SyncClock{}) << local.seconds << " " << local.nanos;
  // A full second is already corrected; only smaller differences are ignored.
  EXPECT_EQ(measured_sync_clock(service, plus(service, 1)).offset_ms, -1000);
}

TEST(SyncClock, StaysWithinTheTimesATextCanHold) {
  // Offsets this large must stop at the limits, not wrap round.
  const SyncClock wild{1, std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(service_time(wild, service).seconds, base::latest_timestamp_seconds);
  const SyncClock back{1, std::numeric_limits<std::int64_t>::min()};
  EXPECT_EQ(service_time(back, service).seconds, base::earliest_timestamp_seconds);
}

TEST(SyncClock, FileRoundTripsAndADamagedOrMissingOneReadsAsThisClock) {
  const base::testing::TempFolder folder;
  EXPECT_EQ(load_sync_clock(folder.path()), SyncClock{});
  const SyncClock fast = measured_sync_clock(service, plus(service, 180));
  ASSERT_TRUE(save_sync_clock(folder.path(), fast));
  EXPECT_EQ(load_sync_clock(folder.path()), fast);
  for (const char* text : {"{", R"({"schema": 1, "offset_ms": "soon"})", R"({"schema": 2, "offset_ms": 5})",
                           R"({"schema": 1, "offset_ms": 5, "drift": 1})"}) {
    // Opening the stream truncates the file, so each text is tested alone: cut-off JSON, an offset
    // of the wrong type, another schema number, an unknown key.
    std::ofstream(folder.path() / sync_clock_file_name) << text;
    EXPECT_EQ(load_sync_clock(folder.path()), SyncClock{}) << text;
  }
}

TEST(SyncClock, BringsBackOnlyStampsFurtherAheadOfTheServicesTimeThanAgreeingClocksDiffer) {
  Inventory inventory = empty_inventory();
  add_stock_sheets(inventory, NewStock{"Mild steel", 6, 3000, 1500, "Rack", ""}, 4, service);
  inventory.items[0].updated = plus(service, 366 * day);
  // One microsecond past a second is moved back; the next item, exactly one second ahead, stays.
  inventory.items[1].updated = plus(service, 1, 1);
  inventory.items[2].updated = plus(service, 1);
  inventory.items[3].updated = plus(service, -minute);
  inventory.history.push_back(CutRecord{});
  inventory.history[0].updated = base::Timestamp{253402300799, 0};
  Inventory expected = inventory;
  expected.items[0].updated = service;
  expected.items[1].updated = service;
  expected.history[0].updated = service;
  EXPECT_TRUE(bring_back_future_stamps(inventory, service));
  EXPECT_EQ(inventory, expected);
  // Nothing is left to move, so a repeated call reports no change.
  EXPECT_FALSE(bring_back_future_stamps(inventory, service));
}

}  // namespace
}  // namespace torvane::core::sync
