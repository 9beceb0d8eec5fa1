// torvane-dev machine-list DATA [IN-USE-ID]: lists the saved machines of the
// data folder DATA and prints {"machines": [{"id", "name"}...], "skipped":
// [<file name and reason>...]} in the store's order.
// torvane-dev preset-list DATA: the same for the preset files, with
// {"presets": [{"id", "material", "name"}...], "skipped": [...]}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/machine/machine_store.hpp"
#include "core/preset/preset_store.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

nlohmann::json skipped_texts(const std::vector<core::SettingsFileError>& skipped) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : skipped) out.push_back(core::settings_load_error_to_string(s));
  return out;
}

int machine_list_command(Args args) {
  if (args.size() != 1 && args.size() != 2) {
    std::cerr << "usage: torvane-dev machine-list DATA [IN-USE-ID]\n";
    return 2;
  }
  std::optional<std::string_view> in_use;
  if (args.size() == 2) in_use = args[1];
  auto listing = core::list_saved_machines(args[0], in_use);
  nlohmann::json out{{"machines", nlohmann::json::array()}, {"skipped", skipped_texts(listing.skipped)}};
  for (const auto& m : listing.machines) out["machines"].push_back({{"id", m.id}, {"name", m.name}});
  std::cout << out.dump() << "\n";
  return 0;
}

int preset_list_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev preset-list DATA\n";
    return 2;
  }
  auto listing = core::list_preset_files(args[0]);
  nlohmann::json out{{"presets", nlohmann::json::array()}, {"skipped", skipped_texts(listing.skipped)}};
  for (const auto& p : listing.presets)
    out["presets"].push_back({{"id", p.id}, {"material", p.material}, {"name", p.name}});
  std::cout << out.dump() << "\n";
  return 0;
}

}  // namespace

TORVANE_DEV_COMMAND("machine-list", "machine-list DATA [IN-USE-ID]: the saved machines as the store lists them",
                    machine_list_command);
TORVANE_DEV_COMMAND("preset-list", "preset-list DATA: the preset files as the store lists them", preset_list_command);

}  // namespace torvane::dev
