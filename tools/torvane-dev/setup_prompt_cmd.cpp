// torvane-dev setup-prompt: the setup prompts of every scope for the generic
// built-in machine of every process, with and without presets of that
// machine, so that an external check can parse them as CommonMark.
// Output: {"prompts": [{"name", "text"}]}.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/machine/machine_library.hpp"
#include "setup/example_presets.hpp"
#include "setup/prompt.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

namespace core = torvane::core;
namespace setup = torvane::setup;
using nlohmann::json;

// Collects setup prompts into one JSON array and writes it to stdout in a single piece at the end.
// Four processes times three scopes, each once without and once with presets, give 24 entries, and
// a last one without a machine makes 25. Each process gets its generic built-in machine, which is
// then shared by all its prompts.
core::MachineProfile setup_prompt_machine(core::Process process) {
  core::MachineProfile m;
  for (auto& p : core::builtin_profiles_for_process(process))
    if (p.id == core::generic_profile_id(process)) m = p;
  // Set after the copy, so the profile carries the requested process even if no built-in id
  // matched and m is still default-made.
  m.process = process;
  return m;
}

int setup_prompt_command(torvane::dev::Args args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: torvane-dev setup-prompt\n");
    return 2;
  }
  json prompts = json::array();
  for (const core::Process process : {core::Process::Plasma, core::Process::Laser, core::Process::Mill,
                                      core::Process::Waterjet}) {
    const core::MachineProfile machine = setup_prompt_machine(process);
    std::vector<core::ProcessPreset> presets{setup::example_presets_for_prompt(process)};
    // Writing to presets[0] relies on the example list holding at least one preset for each
    // process.
    presets[0].id = "own";
    presets[0].machine_id = machine.id;
    // The value holds double quotes and a backslash, characters with a special meaning in both
    // JSON and CommonMark.
    presets[0].material = "Mild \"steel\"\\ 304";
    for (const setup::Scope scope : {setup::Scope::everything, setup::Scope::presets, setup::Scope::change}) {
      // The enumerator's number is the index, so the name table must keep the order of the enum.
      const std::string word(setup::enum_names(scope)[static_cast<std::size_t>(scope)]);
      const std::string name = fmt::format("{} {}", core::enum_names(process)[static_cast<std::size_t>(process)], word);
      prompts.push_back({{"name", name}, {"text", setup::build_setup_prompt(scope, machine, {})}});
      prompts.push_back({{"name", name + " with presets"}, {"text", setup::build_setup_prompt(scope, machine, presets)}});
    }
  }
  prompts.push_back({{"name", "presets without a machine"},
                     {"text", setup::build_setup_prompt(setup::Scope::presets, std::nullopt, {})}});
  const std::string out = json{{"prompts", prompts}}.dump() + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

TORVANE_DEV_COMMAND("setup-prompt", "setup-prompt: the setup prompts of every scope and process as JSON",
                    setup_prompt_command);
