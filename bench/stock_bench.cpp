// Stock: the room test of a large sheet holding many cut copies, and one
// whole stock command (load, validate, one edit, atomic save) on a big file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/stock/stock.hpp"
#include "core/stock/stock_room.hpp"

namespace {
using namespace torvane;
using namespace torvane::core;

// Writes n big-endian into the last four bytes and leaves the rest zero, so different counts give
// different ids: 258 sets byte 14 to 1 and byte 15 to 2.
base::Uuid counted_id(std::uint32_t n) {
  base::Uuid id{};
  for (int i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

// The caller's generator is advanced, x before y for each copy, so a fixed seed gives the same
// layout on every run. Positions are drawn for the shape's origin, so an outline may reach past
// the sheet's edge: a Bracket at x = 3 starts at -7.
SheetLayout random_layout(std::mt19937& rng, std::size_t copies, double w, double l) {
  std::uniform_real_distribution<double> x(0, w), y(0, l);
  SheetLayout layout;
  layout.shapes.push_back(CutShape{"Bracket", {-10, -5, 10, -5, 10, 5, -10, 5}});
  layout.shapes.push_back(CutShape{"Plate", {-20, -20, 20, -20, 20, 20, -20, 20}});
  // Shape and angle both follow i, so Brackets lie at 0 or 180 degrees and Plates at 90 or 270.
  for (std::size_t i = 0; i < copies; ++i)
    layout.copies.push_back(CutCopy{static_cast<std::uint32_t>(i % 2), x(rng), y(rng), (i % 4) * 90.0});
  return layout;
}

void BM_PieceHasRoom(benchmark::State& state) {
  std::mt19937 rng(7);
  Inventory inv = empty_inventory();
  StockItem item;
  item.id = counted_id(1);
  item.w_mm = 3048;
  item.l_mm = 1524;
  inv.items.push_back(item);
  CutRecord record;
  record.id = counted_id(2);
  // This id is the only link between the layout and the sheet.
  record.stock = item.id;
  // Copies only in the left half, so the test has to reach the right half.
  record.layout = random_layout(rng, 5000, 1400, 1524);
  inv.history.push_back(record);
  for (auto _ : state) benchmark::DoNotOptimize(piece_has_room(inv, inv.items[0], 12.7));
  state.SetLabel("3048 x 1524 mm, 5000 copies");
}
BENCHMARK(BM_PieceHasRoom)->Unit(benchmark::kMicrosecond);

// The setup writes the file once, untimed. Each pass then loads what the pass before saved, so the
// edits build on one another.
void BM_StockCommand(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "torvane-stock-bench";
  std::filesystem::create_directories(dir);
  {
    std::mt19937 rng(11);
    Inventory inv = empty_inventory();
    // One counter serves items, records and jobs, so no id is used twice.
    std::uint32_t n = 1;
    NewStock s{"Mild steel", 6, 3048, 1524, "Rack", ""};
    for (int i = 0; i < 10; ++i)
      add_stock_sheets(inv, s, 500, base::Timestamp{1'700'000'000, 0}, [&] { return counted_id(n++); });
    for (int i = 0; i < 20000; ++i) {
      CutRecord r;
      r.id = counted_id(n++);
      r.job_id = counted_id(n++);
      r.job_name = "Job";
      // Deals the records round the items: with 5000 items, record 5003 goes to item 3 and each
      // item ends up with four.
      r.stock = inv.items[static_cast<std::size_t>(i) % inv.items.size()].id;
      r.parts = {{"Bracket", 25}, {"Plate", 25}};
      r.layout = random_layout(rng, 50, 3048, 1524);
      r.rev = 1;
      inv.history.push_back(std::move(r));
    }
    if (!save_inventory(dir, inv)) state.SkipWithError("could not write the stock file");
  }
  // Starts 100 s after the stock was created and grows by one per pass, so each edit is later than
  // the last.
  std::int64_t second = 1'700'000'100;
  for (auto _ : state) {
    auto inv = load_inventory(dir);
    if (!inv) {
      state.SkipWithError("could not load the stock file");
      // Leaves the loop rather than the function, so the folder is still removed below.
      break;
    }
    StockItem edited = inv->items[42];
    edited.notes = "checked";
    auto done = edit_stock_item(*inv, edited, base::Timestamp{second++, 0});
    benchmark::DoNotOptimize(done);
    if (!save_inventory(dir, *inv)) state.SkipWithError("could not save the stock file");
  }
  state.SetLabel("5000 items, 20000 cut records of 50 copies");
  std::filesystem::remove_all(dir);
}
// The library otherwise calls the function again with growing pass counts, and each call would
// build and write the whole stock anew.
BENCHMARK(BM_StockCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
