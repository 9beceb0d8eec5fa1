// The stock search over an inventory of 200 live pieces (sheets of standard
// sizes, some larger than the 3000 x 1500 bed, and remnants from small
// offcuts through pieces near the job's area to large ones; every third
// piece with 5 to 20 outlines already cut from it) for 30 copies of 5 parts
// (a notched plate, an L bracket, a flange, a gusset and a slotted bar) on
// the corpus plasma machine, with W = 1, 2, 4 and 8 tries at a time. Reports
// the wall time, the tries made, the time to the first fit and the bound
// ceil(24 / W) x 0.5 s + 2 s beside them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/commands/stock_fit.hpp"
#include "base/random.hpp"
#include "core/machine/machine_json.hpp"
#include "core/stock/stock.hpp"
#include "nest/race/arrange.hpp"

namespace {

using namespace torvane;
using namespace std::chrono_literals;

base::Uuid id_of(std::uint8_t kind, std::uint32_t n) {
  return base::uuid_from_value((static_cast<unsigned __int128>(kind) << 64) | n);
}

geometry::Part part_of(std::uint32_t k, const char* name, const std::vector<kernel::PlineVertex>& outer,
                       const std::vector<std::vector<kernel::PlineVertex>>& holes) {
  std::vector<geometry::Contour> inner;
  for (std::size_t i = 0; i < holes.size(); ++i)
    inner.push_back({static_cast<std::uint32_t>(i + 1), kernel::pline_from_vertices(holes[i], true),
                     geometry::ContourRole::Hole});
  return geometry::new_part_with_issues(id_of(1, k), name, {},
                                        {0, kernel::pline_from_vertices(outer, true), geometry::ContourRole::Outer},
                                        std::move(inner), {});
}

std::vector<geometry::Part> five_parts() {
  std::vector<geometry::Part> parts;
  // A plate with a notch in its top edge and a round hole.
  parts.push_back(part_of(0, "plate",
                          {{0, 0, 0}, {110, 0, 0}, {110, 70, 0}, {65, 70, 0}, {65, 50, 0}, {45, 50, 0}, {45, 70, 0},
                           {0, 70, 0}},
                          {{{15, 20, -1}, {29, 20, -1}}}));
  // An L bracket with two bolt holes.
  parts.push_back(part_of(1, "bracket", {{0, 0, 0}, {120, 0, 0}, {120, 25, 0}, {30, 25, 0}, {30, 80, 0}, {0, 80, 0}},
                          {{{8, 60, -1}, {22, 60, -1}}, {{95, 5, -1}, {109, 5, -1}}}));
  // A flange: a disc of 90 mm with a bore and four bolt holes.
  parts.push_back(part_of(2, "flange", {{-45, 0, 1}, {45, 0, 1}},
                          {{{-15, 0, -1}, {15, 0, -1}},
                           {{27, 0, -1}, {35, 0, -1}},
                           {{-35, 0, -1}, {-27, 0, -1}},
                           {{-4, 27, -1}, {4, 27, -1}},
                           {{-4, -27, -1}, {4, -27, -1}}}));
  // A gusset: a right triangle with its corner cut off and a lightening hole.
  parts.push_back(part_of(3, "gusset", {{0, 0, 0}, {130, 0, 0}, {130, 15, 0}, {15, 100, 0}, {0, 100, 0}},
                          {{{20, 20, -1}, {44, 20, -1}}}));
  // A bar with round ends and a slot.
  parts.push_back(part_of(4, "bar", {{15, 0, 0}, {165, 0, 1}, {165, 30, 0}, {15, 30, 1}},
                          {{{50, 10, 0}, {50, 20, 0}, {130, 20, 0}, {130, 10, 0}}}));
  return parts;
}

// 200 live pieces of mild steel 6 mm, drawn from a fixed seed.
core::Inventory inventory_of_200() {
  core::Inventory inv;
  base::Xoshiro256pp rng(0x53746F636B);
  const base::Timestamp now{1740824130, 0};
  std::uint64_t next = 1;
  auto ids = [&] { return id_of(3, static_cast<std::uint32_t>(next++)); };
  const double sheet_sizes[][2] = {{2440, 1220}, {3000, 1500}, {1220, 1220}, {3050, 1525}, {1500, 1000}};
  for (std::uint32_t i = 0; i < 200; ++i) {
    double w = 0;
    double l = 0;
    core::StockKind kind = core::StockKind::remnant;
    if (i % 4 == 0) {
      const auto& s = sheet_sizes[rng.below(5)];
      w = s[0];
      l = s[1];
      kind = core::StockKind::sheet;
    } else if (const auto size_class = rng.below(20); size_class < 8) {
      // Offcuts too small for the job.
      w = 200 + static_cast<double>(rng.below(250));
      l = 150 + static_cast<double>(rng.below(250));
    } else if (size_class < 10) {
      // Near the job's area: tried, and mostly too tight.
      w = 450 + static_cast<double>(rng.below(150));
      l = 380 + static_cast<double>(rng.below(120));
    } else {
      w = 600 + static_cast<double>(rng.below(1000));
      l = 500 + static_cast<double>(rng.below(550));
    }
    core::new_stock_item(inv, kind, "Mild steel", 6.0, w, l, "", std::nullopt, "", now, ids);
    if (i % 3 != 0) continue;
    // 5..20 rectangles cut in a row along the piece's lower edge.
    core::CutRecord record;
    record.id = ids();
    record.job_id = id_of(4, i);
    record.job_name = "earlier job";
    record.sheet_count = 1;
    record.stock = inv.items.back().id;
    record.stock_label = inv.items.back().label;
    record.created = now;
    record.updated = now;
    record.rev = 1;
    record.layout.shapes = {{"block", {0, 0, 40, 0, 40, 30, 0, 30}}};
    const auto cuts = rng.inclusive(5, 20);
    for (std::uint64_t c = 0; c < cuts; ++c) {
      const double x = 10 + static_cast<double>(c % 10) * std::max(45.0, (w - 60) / 10);
      const double y = 10 + static_cast<double>(c / 10) * 40;
      if (x + 40 < w && y + 30 < l) record.layout.copies.push_back({0, x, y, 0});
    }
    inv.history.push_back(std::move(record));
  }
  return inv;
}

struct Job {
  std::filesystem::path folder;
  app::AppState state;
  app::forms::FindRequest req;
};

Job& job() {
  static Job* made = [] {
    auto* j = new Job;
    j->folder = std::filesystem::temp_directory_path() / ("torvane-stock-fit-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(j->folder);
    static const std::filesystem::path made_folder = j->folder;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made_folder, ec);
    });
    j->state.data_dir = j->folder;
    if (!core::save_inventory(j->folder, inventory_of_200())) std::abort();
    std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/post/tests/data/gcode_corpus/torch-program.json");
    std::ostringstream text;
    text << in.rdbuf();
    auto machine = core::load_machine_profile_text(text.str());
    if (!machine) std::abort();
    machine->bed_mm = {3000, 1500};
    auto inner = app::lock_inner(j->state);
    inner->machine = std::move(*machine);
    const auto parts = five_parts();
    for (const geometry::Part& p : parts) inner->parts[p.id] = p;
    core::ProcessPreset& p = j->req.preset;
    p.id = "mild-steel-6";  // a preset the checks accept
    p.name = "Mild steel 6 mm";
    p.amps = 45;
    p.process = core::Process::Plasma;
    p.material = "Mild steel";
    p.thickness_mm = 6.0;
    p.kerf_mm = 1.5;
    p.feed_mm_min = 2000;
    p.lead_in = core::Lead{core::LeadKind::Line, 4.0, 0.0};
    p.part_spacing_mm = 5;
    p.edge_margin_mm = 5;
    for (std::uint32_t n = 0; n < 30; ++n) {
      geometry::Instance copy;
      copy.id = id_of(2, n);
      copy.part_id = id_of(1, n % 5);
      j->req.instances.push_back(copy);
    }
    return j;
  }();
  return *made;
}

void BM_FindStock(benchmark::State& st) {
  Job& j = job();
  const auto workers = static_cast<std::uint32_t>(st.range(0));
  double tries = 0;
  double first_fit_ms = -1;
  double checked = 0;
  bool found = false;
  for (auto _ : st) {
    std::mutex mutex;
    std::size_t made = 0;
    std::optional<std::chrono::steady_clock::duration> first;
    const auto start = std::chrono::steady_clock::now();
    app::StockSearch search;
    search.workers = workers;
    search.try_sheet = [&](const nest::NestInput& input, std::uint64_t seed, const std::atomic<bool>& cancel) {
      auto result = nest::arrange_search_only(input, seed, cancel);
      std::lock_guard lock(mutex);
      ++made;
      if (result && !first) first = std::chrono::steady_clock::now() - start;
      return result;
    };
    auto fit = app::find_stock_task(j.state, j.req, search);
    if (!fit) {
      st.SkipWithError(fit.error().message.c_str());
      return;
    }
    tries = static_cast<double>(made);
    first_fit_ms = first ? std::chrono::duration<double, std::milli>(*first).count() : -1;
    checked = static_cast<double>(fit->checked.size());
    found = fit->found.has_value();
  }
  st.counters["tries"] = tries;
  st.counters["first_fit_ms"] = first_fit_ms;
  st.counters["pieces"] = checked;
  st.counters["found"] = found ? 1 : 0;
  st.counters["bound_ms"] = std::ceil(24.0 / workers) * 500.0 + 2000.0;
}
BENCHMARK(BM_FindStock)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
