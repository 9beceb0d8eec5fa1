// torvane-dev sync-commands: runs the program's sync command bodies on a
// data folder, for the checks that watch the files they write.
//   sync-commands seed DIR         joins a company, sets up a machine in use and
//                                  preset "old-6"; prints a page of pulled records
//                                  (a stock item, preset "mild-6", the deletion
//                                  of "old-6", cost rates)
//   sync-commands apply DIR FILE   sync_apply of the records in FILE
//   sync-commands take-labels DIR KIND START COUNT
// Output: the command's answer as JSON, or {"error": text}.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/forms/answer.hpp"
#include "app/services/state.hpp"
#include "app/commands/sync_apply.hpp"
#include "app/commands/sync_commands.hpp"
#include "app/tests/preset_fixture.hpp"
#include "base/json/record.hpp"
#include "core/stock/costs.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_store.hpp"
#include "core/preset/preset_json.hpp"
#include "core/preset/preset_store.hpp"
#include "core/stock/stock.hpp"
#include "core/stock/stock_json.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using namespace torvane;
using core::sync::Kind;
using core::sync::Record;

// Runs sync command bodies on a data folder and prints each answer as one line of JSON. seed
// prepares the folder and prints a page of records without applying it; apply reads such records
// from a file, and take-labels asks for labels, both on a state loaded afresh from the folder. The
// folder is thus all that one run hands to the next, and seed has to come first for a folder that
// has not joined yet.
void sync_dev_print(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

template <class T>
int sync_dev_answer(const expected<T, app::AppError>& result) {
  // A refusal by the command is a valid answer here: it is printed as {"error": ...} with exit
  // code 0, so callers must look at the output. Exit code 1 is left for exceptions and unreadable
  // input.
  if (!result) {
    sync_dev_print(json{{"error", result.error().message}}.dump());
    return 0;
  }
  // Must be decided at compile time, because a void result has no value that could be passed to
  // write_answer.
  if constexpr (std::is_void_v<T>)
    sync_dev_print("null");
  else
    sync_dev_print(app::forms::write_answer(*result));
  return 0;
}

core::ProcessPreset sync_dev_preset(std::string id) { return app::testing::plasma_test_preset(id, "Mild " + id); }

// The machine and the preset are saved before the state is loaded from the same folder, so the
// state starts with both files in place. Any step that fails throws, and sync_commands_command
// turns that into exit code 1.
int sync_dev_seed(const std::filesystem::path& dir) {
  core::MachineProfile machine = core::builtin_profiles_for_process(core::Process::Plasma).at(0);
  machine.bed_mm = {3000, 1500};
  machine.id = "shop";
  if (!core::save_machine_in_use(dir, machine)) throw std::runtime_error("machine.json not written");
  core::ProcessPreset old = sync_dev_preset("old-6");
  // Ties the preset to the machine saved above, so both ids must stay the same.
  old.machine_id = "shop";
  if (!core::save_preset_file(dir, old)) throw std::runtime_error("old-6 not written");
  auto state = app::load_app_state(dir, dir / "logs");
  if (auto joined = app::sync_join(*state, *base::read_uuid("0b6f3f1e-7a52-4c3e-9a0e-3d1f8c2b5a01")); !joined)
    throw std::runtime_error(joined.error().message);

  // One fixed time for the new stock and all records, so the stamps do not depend on the clock.
  const base::Timestamp t{1'800'000'000, 0};
  core::Inventory one = core::empty_inventory();
  core::add_stock_sheets(one, core::NewStock{"Mild steel", 6, 3000, 1500, "Rack", ""}, 1, t);
  core::CostRates rates = core::default_cost_rates();
  rates.machine_per_hour = 95;
  // The last field numbers the records from 1 to 4. "old-6" exists in the seeded folder, so its
  // record, with no body and the deletion flag set, has a file to act on, while "mild-6" was not
  // saved by seed and arrives as new.
  std::vector<Record> page = {
      {Kind::stock_item, base::uuid_text(one.items[0].id), *core::write_stock_json_value(one.items[0]), t, false, 1},
      {Kind::preset, "mild-6", json::parse(core::preset_compact_text(sync_dev_preset("mild-6"))), t, false, 2},
      {Kind::preset, "old-6", nullptr, t, true, 3},
      {Kind::costs, "costs", json::parse(core::sync::canonical_text(rates)), t, false, 4},
  };
  sync_dev_print(app::forms::write_answer(page));
  return 0;
}

// Each form is recognised by its word together with its exact argument count; anything else falls
// through to the usage text and exit code 2. One try block covers all forms, so a START or COUNT
// that std::stoul cannot read also ends with a message and 1.
int sync_commands_command(dev::Args args) {
  try {
    if (args.size() == 2 && args[0] == "seed") return sync_dev_seed(args[1]);
    if (args.size() == 3 && args[0] == "apply") {
      std::string text;
      if (!dev::read_input(args[2], text)) return 1;
      auto records = base::json::read_text<std::vector<Record>>(text);
      if (!records) throw std::runtime_error(records.error().message);
      auto state = app::load_app_state(args[1], std::filesystem::path(args[1]) / "logs");
      return sync_dev_answer(app::sync_apply(*state, std::move(*records)));
    }
    if (args.size() == 5 && args[0] == "take-labels") {
      auto state = app::load_app_state(args[1], std::filesystem::path(args[1]) / "logs");
      return sync_dev_answer(app::sync_take_labels(*state, args[2], static_cast<std::uint32_t>(std::stoul(args[3])),
                                                static_cast<std::uint32_t>(std::stoul(args[4]))));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sync-commands: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "sync-commands: expected seed DIR, apply DIR FILE or take-labels DIR KIND START COUNT\n");
  return 2;
}

}  // namespace

TORVANE_DEV_COMMAND("sync-commands",
                    "sync-commands seed DIR | apply DIR FILE | take-labels DIR KIND START COUNT: sync bodies on a "
                    "data folder",
                    sync_commands_command);
