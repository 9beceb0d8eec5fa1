// The setup answer reader on a typical assistant reply (prose, one machine,
// 40 presets, each tried through the post as a sample program) and on a
// worst case at the size limit (many fenced blocks, the file in the last).
// The call runs under the state's lock, so its time is what others wait.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/machine/machine_library.hpp"
#include "setup/setup_answer.hpp"
#include "setup/setup_file.hpp"
#include "setup/setup_form.hpp"

namespace {

namespace core = torvane::core;
namespace setup = torvane::setup;

core::MachineProfile bench_machine() {
  core::MachineProfile m;
  // The loop copies the built-in profile with the matching id; if none matched, m would keep its
  // default values. The id and bed are replaced afterwards, so the result is a changed copy and
  // not the built-in itself.
  for (auto& p : core::builtin_profiles_for_process(core::Process::Plasma))
    if (p.id == "hypertherm-phoenix") m = p;
  m.id = "shop-table";
  m.bed_mm = {1524.0, 3048.0};
  return m;
}

core::ProcessPreset bench_preset(int i) {
  core::ProcessPreset p;
  p.name = fmt::format("Preset {}", i);
  p.material = i % 2 ? "Mild steel" : "Stainless steel";
  // The thickness rises by 1 with each preset, so the 40 presets run from 1 to 40 mm and no two
  // are alike.
  p.thickness_mm = 1.0 + i;
  // The remainder is taken before the multiplication, so the amps cycle through 45, 65 and 85; i =
  // 5 gives 85.
  p.amps = static_cast<std::uint16_t>(45 + i % 3 * 20);
  p.kerf_mm = 1.5;
  p.feed_mm_min = 2500.0;
  p.pierce_delay_s = 0.5;
  p.thc_volts = 120.0;
  p.lead_in = {core::LeadKind::Arc, 4.0, 2.0};
  p.part_spacing_mm = 6.0;
  p.edge_margin_mm = 10.0;
  p.note = "From the cut chart";
  return p;
}

std::string setup_file_text(const core::MachineProfile& machine) {
  nlohmann::json file = {{"torvane_setup", 1}, {"check", {"Measure the bed."}}, {"sources", {"Manual"}}};
  file["machine"] = setup::setup_machine_to_value(setup::to_setup_machine(machine));
  file["presets"] = nlohmann::json::array();
  // Machine and presets go through the setup module's own conversions, so the text follows its
  // field names when they change.
  for (int i = 0; i < 40; ++i) file["presets"].push_back(setup::setup_preset_to_value(setup::to_setup_preset(bench_preset(i))));
  return file.dump(2);
}

// Whole sentences are added until the size is reached, so the result can be longer than asked by
// less than one sentence.
std::string prose(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "Here is what I found in the cut charts and the controller's manual. ";
  return out;
}

void run(benchmark::State& state, const std::string& reply, const core::MachineProfile& machine) {
  std::size_t accepted = 0;
  for (auto _ : state) {
    auto out = setup::read_setup_answer(reply, setup::Scope::everything, machine, {});
    if (!out) state.SkipWithError(out.error().message.c_str());
    // The answer holds one of two things: a SetupAnswer, whose presets are counted, or a list of
    // strings, which the next line treats as a failure and reports by its first entry.
    if (const auto* a = std::get_if<setup::SetupAnswer>(&*out)) accepted = a->presets.size();
    if (const auto* p = std::get_if<std::vector<std::string>>(&*out)) state.SkipWithError(p->front().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(reply.size());
  state.counters["presets"] = static_cast<double>(accepted);
  // The accepted presets are multiplied by the iterations by hand, because kIsRate only divides by
  // time; the inversion then gives seconds per preset.
  state.counters["per_preset"] = benchmark::Counter(static_cast<double>(accepted) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TypicalReply(benchmark::State& state) {
  const core::MachineProfile machine = bench_machine();
  const std::string file = setup_file_text(machine);
  // The closing prose fills the reply up to about 60,000 bytes. The subtraction is unsigned, so
  // the file has to stay below 52,000 bytes, or the size would wrap to a huge number.
  const std::string reply = prose(8000) + "\n```json\n" + file + "\n```\n" + prose(60000 - 8000 - file.size());
  run(state, reply, machine);
}

void BM_WorstCaseAtTheLimit(benchmark::State& state) {
  const core::MachineProfile machine = bench_machine();
  const std::string file = setup_file_text(machine);
  std::string reply;
  // The block is valid JSON in a fence of its own but has no torvane_setup key, unlike the file
  // that setup_file_text writes.
  const std::string block = "```json\n{\"name\": \"an example that is no file\", \"values\": [1, 2, 3]}\n```\nText.\n";
  while (reply.size() + block.size() + file.size() + 16 < setup::max_setup_reply_bytes) reply += block;
  // The fence around the file takes 13 bytes, which the 16 reserved in the loop condition cover,
  // so the finished reply stays just under the limit.
  reply += "```json\n" + file + "\n```\n";
  run(state, reply, machine);
}

BENCHMARK(BM_TypicalReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstCaseAtTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace
