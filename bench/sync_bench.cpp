// Company sync on a large stock: merging one pulled page of 500 records, and
// building the outbox with every record already seen (what every sync_info
// pays to count the pending records).
#include <benchmark/benchmark.h>

#include <random>

#include "core/stock/stock.hpp"
#include "core/stock/stock_json.hpp"
#include "core/sync/sync_outbox.hpp"

namespace {
using namespace torvane;
using namespace torvane::core;
using namespace torvane::core::sync;

// Bytes 6 and 8 carry the version 4 and variant marks of a standard random UUID. The count fills
// bytes 12 to 15 only, so it can't disturb them.
base::Uuid counted_id(std::uint32_t n) {
  base::Uuid id{};
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  for (int i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

// One joined company's data: the stock, a sync state that has seen all of it, and a page that is
// newer than both. The constructor must fill the stock first, since the marks and the page are
// derived from it.
struct BigStock {
  Inventory inventory = empty_inventory();
  SyncState state = default_sync_state();
  std::vector<Record> page;

  BigStock() {
    std::uint32_t n = 1;
    const base::Timestamp t{1'700'000'000, 0};
    for (int i = 0; i < 10; ++i)
      add_stock_sheets(inventory, NewStock{"Mild steel", 6, 3048, 1524, "Rack", ""}, 500, t,
                       [&] { return counted_id(n++); });
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(0, 3048), y(0, 1524);
    for (int i = 0; i < 20000; ++i) {
      CutRecord r;
      r.id = counted_id(n++);
      r.job_id = counted_id(n++);
      r.job_name = "Job";
      r.stock = inventory.items[static_cast<std::size_t>(i) % inventory.items.size()].id;
      r.parts = {{"Bracket", 50}};
      r.layout.shapes.push_back(CutShape{"Bracket", {-10, -5, 10, -5, 10, 5, -10, 5}});
      for (int c = 0; c < 50; ++c) r.layout.copies.push_back(CutCopy{0, x(rng), y(rng), 0});
      // The marks below copy this time, so a record and its mark agree.
      r.created = r.updated = t;
      r.rev = 1;
      inventory.history.push_back(std::move(r));
    }
    join_company(state, counted_id(999999));
    // Each mark carries the item's own update time, so nothing in the stock is newer than what was
    // seen. The key is the kind, a slash and the id; cuts use their own prefix.
    for (const StockItem& item : inventory.items)
      mark_seen(state, "stock_item/" + base::uuid_text(item.id), item.updated, std::nullopt);
    for (const CutRecord& r : inventory.history)
      mark_seen(state, "cut/" + base::uuid_text(r.id), r.updated, std::nullopt);
    // A page of newer versions of 500 items spread over the list.
    for (std::size_t i = 0; i < 500; ++i) {
      // Takes items 0, 10, 20 up to 4990, so the stock must hold at least 4991. This is a copy,
      // and the stock keeps the older version.
      StockItem item = inventory.items[i * 10];
      item.notes = "pulled";
      // Ten seconds later than both the stored item and its mark, which makes the pulled version
      // the newer one.
      item.updated.seconds += 10;
      page.push_back(Record{Kind::stock_item, base::uuid_text(item.id), *write_stock_json_value(item), item.updated,
                            false, static_cast<std::int64_t>(i + 1)});
    }
  }
};

// Built on the first call and then shared by both benchmarks, so the costly setup happens once and
// outside their loops. It is const, so neither can alter what the other measures.
const BigStock& big_stock() {
  static const BigStock stock;
  return stock;
}

void BM_ApplyPulledPage(benchmark::State& state) {
  const BigStock& big = big_stock();
  for (auto _ : state) {
    state.PauseTiming();
    // Fresh copies, made with the clock stopped, let each pass merge into a stock that has not yet
    // taken the page. Without them only the first pass would find newer records.
    Inventory inventory = big.inventory;
    SyncState sync = big.state;
    state.ResumeTiming();
    auto out = apply_pulled_records(sync, inventory, {}, default_cost_rates(), big.page);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel("500 records into 5000 items and 20000 cut records");
}
BENCHMARK(BM_ApplyPulledPage)->Unit(benchmark::kMillisecond);

// Reads the shared stock directly: it is const, so no pass changes the next one's input and no
// copy or pause is needed.
void BM_BuildOutboxAllSeen(benchmark::State& state) {
  const BigStock& big = big_stock();
  for (auto _ : state) {
    auto out = build_outbox_records(big.state, big.inventory, {}, default_cost_rates(), nullptr,
                                    base::Timestamp{1'700'000'100, 0});
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel("5000 items and 20000 cut records, all seen");
}
BENCHMARK(BM_BuildOutboxAllSeen)->Unit(benchmark::kMillisecond);

}  // namespace
