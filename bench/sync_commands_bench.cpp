// The sync_apply command on one pulled page of 500 records into a fresh data
// folder: 440 stock items, 58 presets, the cost rates and one machine; the
// merge itself is in sync_bench, so this measures mostly the file writes
// (stock.json once, a file per preset, costs.json, sync.json).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "app/services/state.hpp"
#include "app/commands/sync_apply.hpp"
#include "app/commands/sync_commands.hpp"
#include "app/tests/preset_fixture.hpp"
#include "core/stock/costs.hpp"
#include "core/machine/machine_json.hpp"
#include "core/machine/machine_library.hpp"
#include "core/preset/preset_json.hpp"
#include "core/stock/stock.hpp"
#include "core/stock/stock_json.hpp"

namespace {
using namespace torvane;
using core::sync::Kind;
using core::sync::Record;

// The number goes into id, name and thickness, so each preset is distinct: n = 0 gives mild-0 at 1
// mm, n = 57 gives mild-57 at 58 mm.
core::ProcessPreset page_preset(int n) {
  core::ProcessPreset p = app::testing::plasma_test_preset("mild-" + std::to_string(n), "Mild " + std::to_string(n));
  p.thickness_mm = 1 + n;
  return p;
}

// One sequence counter runs through all kinds in the order they are added: items 1 to 440, presets
// 441 to 498, the cost rates 499 and the machine 500. A change to one count shifts the numbers
// after it and the page's total.
std::vector<Record> pulled_page() {
  std::vector<Record> page;
  std::int64_t seq = 1;
  const base::Timestamp t{1'800'000'000, 0};
  core::Inventory stock = core::empty_inventory();
  core::add_stock_sheets(stock, core::NewStock{"Mild steel", 6, 3000, 1500, "Rack", ""}, 440, t);
  for (const core::StockItem& item : stock.items)
    page.push_back({Kind::stock_item, base::uuid_text(item.id), *core::write_stock_json_value(item), t, false, seq++});
  for (int n = 0; n < 58; ++n) {
    auto p = page_preset(n);
    page.push_back({Kind::preset, p.id, nlohmann::json::parse(core::preset_compact_text(p)), t, false, seq++});
  }
  core::CostRates rates = core::default_cost_rates();
  rates.machine_per_hour = 95;
  page.push_back({Kind::costs, "costs", nlohmann::json::parse(core::sync::canonical_text(rates)), t, false, seq++});
  core::MachineProfile machine = core::builtin_profiles_for_process(core::Process::Plasma).at(0);
  // The profile's own id differs from the UUID its record is filed under, whereas a preset's
  // record uses the preset's id.
  machine.id = "other";
  page.push_back({Kind::machine, "6c1d7c2e-1111-4aaa-8bbb-000000000001",
                  *core::serialize_machine_profile_to_value(machine), t, false, seq++});
  return page;
}

// The page is built once; each pass gets its own folder, app state and copy of the records, all
// prepared with the clock stopped.
void BM_SyncApplyPage(benchmark::State& state) {
  const std::vector<Record> page = pulled_page();
  const auto dir = std::filesystem::temp_directory_path() / "torvane-sync-commands-bench";
  for (auto _ : state) {
    state.PauseTiming();
    // Clears what the previous pass, or a run that was cut short, left behind, so no pass finds
    // files already written. The logs lie inside the folder and go with it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto app = app::load_app_state(dir, dir / "logs");
    if (!app::sync_join(*app, *base::read_uuid("0b6f3f1e-7a52-4c3e-9a0e-3d1f8c2b5a01"))) state.SkipWithError("join");
    // The command takes the records by move, so it gets a copy and the page stays whole for the
    // next pass. Copying here keeps that cost out of the figure.
    std::vector<Record> records = page;
    state.ResumeTiming();
    auto changes = app::sync_apply(*app, std::move(records));
    // A result that reports no preset change also counts as a failure, so a pass that skipped the
    // presets can't pass for a fast one.
    if (!changes || !changes->presets) state.SkipWithError("sync_apply failed");
    benchmark::DoNotOptimize(changes);
  }
  // The loop clears the folder only at the start of a pass, so the last pass's files are removed
  // here.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SyncApplyPage)->Unit(benchmark::kMillisecond);

}  // namespace
