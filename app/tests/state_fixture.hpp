// A data folder with the app state read from it, and the shop machines the
// command tests put there: the first built-in profile of a process with the
// bed a user enters before saving it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/state.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/machine/machine_library.hpp"
#include "core/preset/preset_store.hpp"

namespace torvane::app::testing {

inline core::MachineProfile library_machine(core::Process process) {
  core::MachineProfile machine = core::builtin_profiles_for_process(process).at(0);
  machine.bed_mm = {3000, 1500};
  return machine;
}

inline core::MachineProfile shop_machine(std::string id, std::string name) {
  core::MachineProfile machine = library_machine(core::Process::Plasma);
  machine.id = std::move(id);
  machine.name = std::move(name);
  return machine;
}

struct StateBench {
  base::testing::TempFolder data;
  std::shared_ptr<AppState> state;

  StateBench() : StateBench(std::vector<core::ProcessPreset>{}) {}
  // The preset files are written before the state reads the folder.
  explicit StateBench(const std::vector<core::ProcessPreset>& presets) {
    for (const auto& p : presets) EXPECT_TRUE(core::save_preset_file(data.path(), p));
    state = load_app_state(data.path(), data.path() / "logs");
  }
  AppInner& inner() { return state->inner.value; }  // only while no body runs
};

}  // namespace torvane::app::testing
